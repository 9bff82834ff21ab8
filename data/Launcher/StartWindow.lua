-- The start window: the background and three picture buttons. The launcher places and sizes
-- the buttons itself; the movie tells it where the mouse rests and what was clicked.
for _, name in ipairs({"launch", "website", "options"}) do
  local button = _root[name]
  button.onRollOver = function() ExternalInterface.call("hover", name) end
  button.onRollOut = function() ExternalInterface.call("leave", name) end
  button.onRelease = function() ExternalInterface.call("command", name) end
end

-- The button's pictures as it rests and as it is pressed.
function setPictures(name, normal, pressed)
  local button = _root[name]
  if button == nil then
    return
  end
  button.up.picture:setBitmap(normal)
  button.down.picture:setBitmap(pressed)
end
