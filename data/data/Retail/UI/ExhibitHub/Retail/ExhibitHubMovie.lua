-- The exhibit hub: the exhibit's animal slots, stepped through the family's animals, then play.
selected = 0
nursery = false

local function action(name, extra)
  ExternalInterface.call("sendGameMessage", string.format(
    '<Message type="ExhibitHubGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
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

function setSelectedSlot(slot)
  selected = slot or 0
end

function updateUI()
  for i = 0, 2 do
    _root["slot" .. i].up.face.alpha = i == selected and 1 or 0.6
  end
end

for i = 0, 2 do
  _root["slot" .. i].onRelease = function(self, mouse)
    selected = i
    action("SlotSelected", string.format('<Property name="GUISlotID" type="int" val="%d"/>', i))
    updateUI()
  end
end
_root.left.onRelease = function(self, mouse) action("leftClicked") end
_root.right.onRelease = function(self, mouse) action("rightClicked") end
_root.random.onRelease = function(self, mouse) action("randomClicked") end
_root.removeAnimal.onRelease = function(self, mouse) action("removeClicked") end
_root.gallery.onRelease = function(self, mouse) action("galleryClicked") end
_root.play.onRelease = function(self, mouse) action("playClicked") end
_root.back.onRelease = function(self, mouse) action("backClicked") end
