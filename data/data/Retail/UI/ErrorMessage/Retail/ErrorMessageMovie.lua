-- The error dialog: the game sets the text and the buttons of the error it shows, then asks
-- for "updateUI". A pressed button goes back as "ErrorMessageGUIAction" "ButtonSelected".
local pending = {}
local saving = false
buttons = {}
shownText = ""

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setMessageText(text)
  shownText = text or ""
end

function setButton(index, label, icon)
  pending[index] = { label = label, icon = icon }
end

function showSavingIcon(show)
  saving = show and true or false
end

-- Only what was set since the last refresh shows.
function updateUI()
  _root.message.text = shownText
  buttons = pending
  for i = 0, 1 do
    local button = _root["button" .. i]
    local set = buttons[i]
    button.visible = set ~= nil
    if set ~= nil then
      button.up.label.text = set.label or ""
    end
  end
  _root.saving.visible = saving
  pending = {}
  saving = false
end

local function press(index)
  post(string.format(
    '<Message type="ErrorMessageGUIAction"><Property name="UIAction" type="stringtoken" ' ..
    'val="ButtonSelected"/><Property name="IntValue" type="int" val="%d"/></Message>', index))
end

_root.button0.onRelease = function(self, mouse) press(0) end
_root.button1.onRelease = function(self, mouse) press(1) end
_root.button0.visible = false
_root.button1.visible = false
_root.saving.visible = false
-- The first button is the one that changes nothing ("Keep it" where the dialog asks).
escapeTo("button0")
