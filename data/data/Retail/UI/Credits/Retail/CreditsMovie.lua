-- The credits roll up the screen once and close; Back, or a click anywhere, closes them at once.
local ROLL_SECONDS = 12

local function close()
  ExternalInterface.call("sendCloseMeRequest")
end

function initialize(wide, width, height)
  _root.roll.y = 410
  tween(_root.roll, "y", -200, ROLL_SECONDS, "linear", close)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

_root.back.onRelease = function(self, mouse) close() end
_root.shade.onRelease = function(self, mouse) close() end
escapeTo("back")
