-- The family's animal gallery. In the import context (1) it lists the exported animals that
-- can come back; choosing one imports it.
context = 0
items = {}
local pending = {}
title = ""
tokens = 0

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

local function act(action, payload)
  ExternalInterface.call("sendGameMessage", string.format(
    '<Message type="AnimalGalleryGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', action, payload or ""))
end

function setCurrentContext(value)
  context = value or 0
  pending = {}
end

function addImportItem(name, thumbnail)
  pending[#pending + 1] = { name = name or "", thumbnail = thumbnail or "" }
end

function setAnimalLayoutData(id, icon, text)
  title = text or ""
end

function setTokenCount(count)
  tokens = count or 0
end

function updateUI()
  items = pending
  for i = 1, 6 do
    local button = _root["item" .. i]
    local entry = items[i]
    button.visible = entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.name
    end
  end
  _root.folder.visible = context == 1
  _root.title.text = title
  _root.tokens.text = tostring(tokens)
end

for i = 1, 6 do
  _root["item" .. i].onRelease = function(self, mouse)
    if context == 1 and items[i] ~= nil then
      act("ImportSlotSelected",
          string.format('<Property name="GUISlotID" type="int" val="%d"/>', i - 1))
    end
  end
  _root["item" .. i].visible = false
end
_root.folder.onRelease = function(self, mouse) act("ShowExportFolder") end
_root.back.onRelease = function(self, mouse) act("backClicked") end
