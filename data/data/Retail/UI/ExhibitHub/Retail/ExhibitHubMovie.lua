-- The exhibit hub: the exhibit's animal slots, stepped through the family's animals, then play.
-- The game lists every slot (its animal, or an empty place) and the selected slot's animal;
-- three slots show at a time and the arrows beside them turn to the others.
selected = 0
nursery = false
tokens = 0
title = ""
-- The slots as last listed: name, hearts, guid, star; an empty place has empty = true.
slots = {}
local pendingSlots = {}
-- The selected slot's animal; guid 0 when the slot is empty.
current = { name = "", hearts = 0, guid = 0, star = false }
firstSlot = 0
local kSlotsShown = 3

local function action(name, extra)
  post(string.format(
    '<Message type="ExhibitHubGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', name, extra or ""))
end
-- While the hub shows, a drag over the middle of the screen turns the pen's animal: the game
-- hears when that starts and when it ends, once each however often the hub is opened.
turntable = false

function initialize(wide, width, height)
  if not turntable then
    turntable = true
    post('<Message type="ActivateTurntableExhibitHub"/>')
  end
end

function requestStop()
  if turntable then
    turntable = false
    post('<Message type="DeactivateTurntable"/>')
  end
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

function setSelectedSlot(slot)
  selected = slot or 0
  firstSlot = pageStartOf(selected, kSlotsShown)
end

function addExhibitAnimal(thumbnail, name, hearts, guid, star)
  pendingSlots[#pendingSlots + 1] = { name = name or "", hearts = hearts or 0, guid = guid or 0,
    star = star == true, thumb = thumbnail or "" }
end

-- An empty place: its caption, its icon, whether it is new (checker), locked, and what opens it.
function addEmptySlot(caption, icon, checker, locked, info, id)
  pendingSlots[#pendingSlots + 1] = { empty = true, name = caption or "", guid = 0,
    locked = locked == true, new = checker == true, info = info or "", thumb = icon or "" }
end

function updateCurrentAnimalData(thumbnail, name, hearts, guid, star)
  current = { name = name or "", hearts = hearts or 0, guid = guid or 0, star = star == true }
end

local function slotLabel(index)
  local entry = slots[index + 1]
  if entry == nil then
    return tostring(index + 1)
  end
  local label = entry.name
  if entry.locked then
    label = label .. " (locked)"
  elseif entry.star then
    label = label .. " *"
  end
  if entry.new then
    label = label .. " !"
  end
  return label
end

-- Without a listing the three places show their numbers.
local function slotCount()
  return #slots > 0 and #slots or kSlotsShown
end

function updateUI()
  if #pendingSlots > 0 then
    slots = pendingSlots
    pendingSlots = {}
  end
  local count = slotCount()
  firstSlot = offsetWithin(firstSlot, count)
  for i = 0, kSlotsShown - 1 do
    local index = firstSlot + i
    local button = _root["slot" .. i]
    button.visible = index < count
    button.up.label.text = slotLabel(index)
    button.up.face.alpha = index == selected and 1 or 0.6
    local entry = slots[index + 1]
    local thumb = entry ~= nil and entry.thumb or ""
    button.up.thumb.visible = thumb ~= ""
    if thumb ~= "" then
      button.up.thumb:setBitmap(thumb)
    end
  end
  _root.slotsPrev.visible = count > kSlotsShown
  _root.slotsNext.visible = count > kSlotsShown
  if current.guid ~= 0 then
    _root.animal.text = string.format("%s%s  %d {id:UI_HEARTS}", current.name,
      current.star and " *" or "", current.hearts)
  else
    -- An empty slot tells what opens it.
    local entry = slots[selected + 1]
    _root.animal.text = entry ~= nil and entry.info or ""
  end
  _root.edit.visible = current.guid ~= 0
  _root.info.visible = current.guid ~= 0
  _root.tokens.text = "{id:UI_TOKENS} " .. tostring(tokens)
  _root.subtitle.text = title
  _root.title.text = nursery and "{id:UI_FAMILYHUB_NURSERY}" or "{id:UI_FAMILYHUB_EXHIBIT}"
end

for i = 0, kSlotsShown - 1 do
  _root["slot" .. i].onRelease = function(self, mouse)
    local index = firstSlot + i
    if index >= slotCount() then
      return
    end
    selected = index
    action("SlotSelected", string.format('<Property name="GUISlotID" type="int" val="%d"/>', index))
    updateUI()
  end
end
local function turn(step)
  firstSlot = turnedOffset(firstSlot, step, slotCount(), kSlotsShown, true)
  updateUI()
end
_root.slotsPrev.onRelease = function(self, mouse) turn(-1) end
_root.slotsNext.onRelease = function(self, mouse) turn(1) end
_root.left.onRelease = function(self, mouse) action("leftClicked") end
_root.right.onRelease = function(self, mouse) action("rightClicked") end
_root.random.onRelease = function(self, mouse) action("randomClicked") end
_root.removeAnimal.onRelease = function(self, mouse) action("removeClicked") end
-- The slot row's buttons tell what they do while the pointer is over them: taking an animal
-- out happens at once, without a question.
for name, tip in pairs({ left = "UI_EXHUB_STEP_TIP", right = "UI_EXHUB_STEP_TIP",
                         random = "UI_EXHUB_RANDOM_TIP",
                         removeAnimal = "UI_EXHUB_REMOVE_TIP" }) do
  _root[name].onRollOver = function(self, mouse) _root.hint.text = "{id:" .. tip .. "}" end
  _root[name].onRollOut = function(self, mouse) _root.hint.text = "" end
end
_root.edit.onRelease = function(self, mouse) action("editClicked") end
_root.info.onRelease = function(self, mouse) action("infoClicked") end
_root.gallery.onRelease = function(self, mouse) action("galleryClicked") end
_root.play.onRelease = function(self, mouse) action("playClicked") end
_root.back.onRelease = function(self, mouse) action("backClicked") end
_root.slotsPrev.visible = false
_root.slotsNext.visible = false
_root.edit.visible = false
_root.info.visible = false
escapeTo("back")
