-- The sample menu: tells the game it popped up, and closes when asked or on "Back".
screen = ""

function initialize(wide, width, height)
  screen = string.format("%s %d %d", tostring(wide), math.floor(width), math.floor(height))
  ExternalInterface.call("sendGameMessage", '<Message type="GUIDialogBoxPoppedUp"/>')
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function handleInputAction(action, player, pressed)
  if action == "Back" then
    ExternalInterface.call("sendCloseMeRequest")
  end
end
