-- Shared by every movie that imports the library: a released button asks for its interface
-- sound by what it did. The buttons that leave a panel close it; every other one clicks.
local closing = {
  back = true, close = true, exit = true, quit = true, resume = true, cancel = true,
  done = true, continue = true, ok = true,
}

-- Sends the game a message written as XML ("<Message type=...>").
function post(xml)
  ExternalInterface.call("sendGameMessage", xml)
end

function onButtonReleased(name, mouse)
  local action = closing[name] and "PanelClose" or "ButtonClick"
  post('<Message type="GUIActionSoundResponse"><Property name="GUISoundAction" ' ..
    'type="stringtoken" val="' .. action .. '"/></Message>')
end

-- Escape answers as the screen's way back. A movie names the buttons that lead back by their
-- paths ("back", "confirm.no"), a question's over its screen's first; Escape releases the first
-- one shown, it and every parent, as a click would, its sound included. A movie with an
-- onKeyDown of its own hands it the keys it does not answer itself.
local kEscape = 27
local escapeButtons = {}

function escapeTo(...)
  escapeButtons = { ... }
end

-- The button at the path while it and every parent are shown; nil otherwise.
local function shownButton(path)
  local node = _root
  for part in string.gmatch(path, "[^.]+") do
    node = node[part]
    if node == nil or not node.visible then
      return nil, nil
    end
  end
  return node, string.match(path, "([^.]+)$")
end

-- True when the key was Escape and a way back took it.
function escapeKey(code)
  if code ~= kEscape then
    return false
  end
  for _, path in ipairs(escapeButtons) do
    local button, name = shownButton(path)
    local release = button ~= nil and button.onRelease or nil
    if release ~= nil then
      release(button, 0)
      onButtonReleased(name, 0)
      return true
    end
  end
  return false
end

function onKeyDown(code, text, modifiers)
  return escapeKey(code)
end

-- For a movie with a field: while the field takes typing, Escape is the field's own (its key
-- handler ends the typing) and goes no further; otherwise Escape is the way back.
function escapeKeyUnlessTyping(code, typing)
  if typing then
    return code == kEscape
  end
  return escapeKey(code)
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
-- character, a brace, anything but one whole character, or a text already `limit` characters
-- long (a text whose length cannot be counted is full too). Without a limit the text has no
-- bound. Every text a movie shows is read for "{...}" references, so a typed brace would hide
-- what follows it wherever the text is shown.
function withCharacter(text, character, code, limit)
  if type(code) ~= "number" or code < 32 or code == 127 or type(character) ~= "string" or
      utf8.len(character) ~= 1 or character == "{" or character == "}" then
    return nil
  end
  if limit ~= nil and (utf8.len(text) or limit) >= limit then
    return nil
  end
  return text .. character
end

-- The text after a key typed into its field: Backspace takes the last character, a character
-- joins as withCharacter allows. Nil when the key leaves the text as it is (Return, Escape, a
-- refused character, Backspace in an empty field).
function typedText(text, character, code, limit)
  if code == 8 then
    return text ~= "" and withoutLastCharacter(text) or nil
  end
  return withCharacter(text, character, code, limit)
end

-- Paging, for every movie whose list is longer than what it draws. Pages count from 1; an empty
-- list still makes one page.

-- How many pages `count` items fill at `size` a page.
function pageTotal(count, size)
  return math.max(1, (count + size - 1) // size)
end

-- The page that holds the item `offset` places from the list's start (0 is the first item).
function pageOfOffset(offset, size)
  return offset // size + 1
end

-- Page `page`'s items as indices into the list, first and last (last < first on an empty
-- page), and the page count.
function pageItems(count, page, size)
  local first = (page - 1) * size + 1
  return first, math.min(count, first + size - 1), pageTotal(count, size)
end

-- Page `page`'s items of `list`, one a line.
function pageLines(list, page, size)
  local first, last = pageItems(#list, page, size)
  return table.concat(list, "\n", first, last)
end

-- The hearts a keeper still earns towards the next rank, named as such: a bare "0 / 15" beside
-- the rank's title read as a score.
function nextRankText(collected, needed)
  return "{id:UI_NEXT_RANK} " .. tostring(math.floor(tonumber(collected) or 0)) .. "/" ..
    tostring(math.floor(tonumber(needed) or 0)) .. " {id:UI_HEARTS}"
end

-- The text beside a list's arrows.
function pageLabel(page, pages)
  return string.format("%d / %d", page, pages)
end

-- The page `step` pages on from `page` in a list of `pages`. Past the last page it goes round
-- to the first and before the first to the last when `wraps`, else it stops at the end.
function turnedPage(page, step, pages, wraps)
  local turned = page + step
  if turned > pages then
    return wraps and 1 or pages
  elseif turned < 1 then
    return wraps and pages or 1
  end
  return turned
end

-- Lists kept by the offset of their page's first item (0: the list's start). The start of the
-- page that holds the item `offset`:
function pageStartOf(offset, size)
  return (pageOfOffset(offset, size) - 1) * size
end

-- The start of the page `step` pages on, turned as turnedPage turns.
function turnedOffset(offset, step, count, size, wraps)
  return (turnedPage(pageOfOffset(offset, size), step, pageTotal(count, size), wraps) - 1) * size
end

-- The offset kept while the list still reaches it: a list refilled shorter starts over.
function offsetWithin(offset, count)
  return offset < count and offset or 0
end

-- The arrows of a list that stops at its first and last page. `count()` answers the list's
-- length, `page()` its page and `setPage(page)` keeps a new one; a turn that moves redraws.
function stoppingPageArrows(previousArrow, nextArrow, size, count, page, setPage, redraw)
  local function turn(step)
    return function(self, mouse)
      local turned = turnedPage(page(), step, pageTotal(count(), size), false)
      if turned ~= page() then
        setPage(turned)
        redraw()
      end
    end
  end
  previousArrow.onRelease = turn(-1)
  nextArrow.onRelease = turn(1)
end
