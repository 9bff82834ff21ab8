-- Cinematic bars: they slide in when the movie opens or restarts and slide out before it asks
-- to be closed.
SLIDE = 0.4
closing = false

local function slideIn()
  closing = false
  tween(_root.top, "y", 0, SLIDE, "linear")
  tween(_root.bottom, "y", 420, SLIDE, "linear")
end

function initialize(wide, width, height)
  slideIn()
end

function restartLetterBox()
  slideIn()
end

function closeLetterBox()
  closing = true
  tween(_root.top, "y", -60, SLIDE, "linear")
  tween(_root.bottom, "y", 480, SLIDE, "linear", function()
    if closing then
      ExternalInterface.call("sendCloseMeRequest")
    end
  end)
end

function requestStop()
  ExternalInterface.call("closeMe")
end
