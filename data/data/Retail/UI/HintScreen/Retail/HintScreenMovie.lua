-- The controls help: the picture the game names, and a back button for the developer's menus.
controls = ""

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function showControls(resource)
  controls = resource or ""
end

function hideBackButton(hide)
  _root.back.visible = not hide
end

function updateUI()
end

-- "closeMe" only confirms a close the game asked for; leaving asks for one.
_root.back.onRelease = function(self, mouse) ExternalInterface.call("sendCloseMeRequest") end
