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
