-- The family's gallery: a place per animal made in the editor, a new one, or one brought in.
-- In the import context (1) it lists the exported animals that can come back instead; choosing
-- one imports it.
context = 0
nursery = false
importShown = false
newText = ""
title = ""
tokens = 0
items = {}
local pending = {}

local function action(name, extra)
  ExternalInterface.call("sendGameMessage", string.format(
    '<Message type="AnimalGalleryGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', name, extra or ""))
end

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(count)
  tokens = count or 0
end

function setAnimalLayoutData(id, icon, text)
  title = text or ""
end

function isNursery()
  nursery = true
end

function setCurrentContext(value)
  context = value or 0
  importShown = false
  pending = {}
end

function showImportButton()
  importShown = true
end

function setNewAnimalText(text)
  newText = text or ""
end

function addImportItem(name, thumbnail)
  pending[#pending + 1] = { name = name or "", thumbnail = thumbnail or "" }
end

function updateUI()
  local importing = context == 1
  if importing then
    items = pending
  end
  for i = 1, 6 do
    local button = _root["item" .. i]
    local entry = items[i]
    button.visible = importing and entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.name
    end
  end
  for i = 0, 2 do
    _root["place" .. i].visible = not importing
  end
  _root.newAnimal.visible = not importing
  _root.import.visible = not importing and importShown
  _root.folder.visible = importing
  _root.hint.text = importing and "" or newText
  _root.title.text = title
  _root.tokens.text = tostring(tokens)
end

for i = 1, 6 do
  _root["item" .. i].onRelease = function(self, mouse)
    if context == 1 and items[i] ~= nil then
      action("ImportSlotSelected",
        string.format('<Property name="GUISlotID" type="int" val="%d"/>', i - 1))
    end
  end
  _root["item" .. i].visible = false
end
for i = 0, 2 do
  _root["place" .. i].onRelease = function(self, mouse)
    action("GallerySlotSelected",
      string.format('<Property name="GUISlotID" type="int" val="%d"/>', i))
  end
end
_root.newAnimal.onRelease = function(self, mouse) action("newClicked") end
_root.import.onRelease = function(self, mouse) action("importClicked") end
_root.folder.onRelease = function(self, mouse) action("ShowExportFolder") end
_root.back.onRelease = function(self, mouse) action("backClicked") end
