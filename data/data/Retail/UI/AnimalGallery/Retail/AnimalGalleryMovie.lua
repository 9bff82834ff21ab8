-- The family's gallery: a place per animal made in the editor, a new one, or one brought in.
nursery = false
importShown = false
newText = ""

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

function setTokenCount(...)
end

function setAnimalLayoutData(...)
end

function isNursery()
  nursery = true
end

function setCurrentContext(value)
  importShown = false
end

function showImportButton()
  importShown = true
end

function setNewAnimalText(text)
  newText = text or ""
end

function updateUI()
  _root.hint.text = newText
  _root.import.visible = importShown
end

for i = 0, 2 do
  _root["place" .. i].onRelease = function(self, mouse)
    action("GallerySlotSelected",
      string.format('<Property name="GUISlotID" type="int" val="%d"/>', i))
  end
end
_root.newAnimal.onRelease = function(self, mouse) action("newClicked") end
_root.import.onRelease = function(self, mouse) action("importClicked") end
_root.back.onRelease = function(self, mouse) action("backClicked") end
