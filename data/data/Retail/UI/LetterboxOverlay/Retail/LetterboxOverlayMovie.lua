-- Cinematic bars: they slide in when the movie opens or restarts and slide out before it asks
-- to be closed.
SLIDE = 0.4
-- Where the bottom bar rests: on the tool well's top edge, which would hide a bar under it.
BOTTOM_OPEN = 340
closing = false

local function slideIn()
  closing = false
  tween(_root.top, "y", 0, SLIDE, "linear")
  tween(_root.bottom, "y", BOTTOM_OPEN, SLIDE, "linear")
end

function initialize(wide, width, height)
  slideIn()
end

function restartLetterBox()
  slideIn()
end

function closeLetterBox()
  closing = true
  tween(_root.top, "y", -40, SLIDE, "linear")
  tween(_root.bottom, "y", 480, SLIDE, "linear", function()
    if closing then
      ExternalInterface.call("sendCloseMeRequest")
    end
  end)
end

function requestStop()
  ExternalInterface.call("closeMe")
end
