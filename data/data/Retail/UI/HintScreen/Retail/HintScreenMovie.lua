-- The controls help: the picture the game names, and a back button for the developer's menus.
-- Without that button a click anywhere leaves; Escape leaves either way.
controls = ""
local kEscape = 27

function initialize(wide, width, height)
  _root.back.visible = true
  _root.leave.visible = false
end

function requestStop()
  ExternalInterface.call("closeMe")
end

-- The picture the game's data names; without a name the movie's own stays.
function showControls(resource)
  controls = resource or ""
  if controls ~= "" then
    _root.controls:setBitmap(controls)
  end
end

function hideBackButton(hide)
  _root.back.visible = not hide
  _root.leave.visible = hide and true or false
end

function updateUI()
end

-- "closeMe" only confirms a close the game asked for; leaving asks for one.
local function leave()
  ExternalInterface.call("sendCloseMeRequest")
end

_root.back.onRelease = function(self, mouse) leave() end
_root.shade.onRelease = function(self, mouse)
  if not _root.back.visible then
    leave()
  end
end
function onKeyDown(code, text, modifiers)
  if code == kEscape then
    leave()
    return true
  end
  return false
end
