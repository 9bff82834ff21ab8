-- The credits roll up the screen once and close; a click closes them at once.
local ROLL_SECONDS = 12

local function close()
  ExternalInterface.call("sendCloseMeRequest")
end

function initialize(wide, width, height)
  _root.roll.y = 480
  tween(_root.roll, "y", -200, ROLL_SECONDS, "linear", close)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

_root.back.onRelease = function(self, mouse) close() end
escapeTo("back")
