-- The quit dialog of the running challenge: its title, quit or carry on.
function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTitle(title)
  _root.title.text = title or ""
end

_root.quit.onRelease = function(self, mouse)
  post('<Message type="QuitChallengeTask"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
_root.continue.onRelease = function(self, mouse)
  ExternalInterface.call("sendCloseMeRequest")
end
-- Escape carries on, as it opened the dialog.
escapeTo("continue")
