-- Shared by every movie that imports the library: a released button asks for its interface
-- sound by what it did. The buttons that leave a panel close it; every other one clicks.
local closing = {
  back = true, close = true, exit = true, quit = true, resume = true, cancel = true,
  done = true, continue = true, ok = true,
}

function onButtonReleased(name, mouse)
  local action = closing[name] and "PanelClose" or "ButtonClick"
  ExternalInterface.call("sendGameMessage",
    '<Message type="GUIActionSoundResponse"><Property name="GUISoundAction" ' ..
    'type="stringtoken" val="' .. action .. '"/></Message>')
end

-- Typed text, for every movie with a field to type into. Texts are UTF-8; a field's bound
-- counts characters, not bytes.

-- The text made safe inside an XML attribute of a message to the game (nil: empty).
function escapeXml(text)
  if text == nil then
    return ""
  end
  return (tostring(text):gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;")
    :gsub('"', "&quot;"))
end

-- The text without its last character, a whole UTF-8 sequence; empty text stays empty.
function withoutLastCharacter(text)
  local last = utf8.offset(text, -1)
  if last == nil then
    return text
  end
  return string.sub(text, 1, last - 1)
end

-- The text with a typed character after it, or nil when the character is refused: a control
-- character, anything but one whole character, or a text already `limit` characters long (a
-- text whose length cannot be counted is full too). Without a limit the text has no bound.
function withCharacter(text, character, code, limit)
  if type(code) ~= "number" or code < 32 or code == 127 or type(character) ~= "string" or
      utf8.len(character) ~= 1 then
    return nil
  end
  if limit ~= nil and (utf8.len(text) or limit) >= limit then
    return nil
  end
  return text .. character
end
