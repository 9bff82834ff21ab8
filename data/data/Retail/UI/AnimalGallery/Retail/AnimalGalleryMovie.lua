-- The family's gallery: a place per animal made in the editor, a new one, or one brought in.
-- The game lists the family's animals and its free places; six show at a time and "more" turns
-- to the next six. In the import context (1) it lists the exported animals that can come back
-- instead, six at a time as well; choosing one imports it.
context = 0
nursery = false
importShown = false
newText = ""
-- What the import list tells of the last animal chosen, when it did not come in.
importNote = ""
title = ""
tokens = 0
items = {}
local pending = {}
-- The family's places as the game lists them: an animal or a free place each.
places = {}
placeCount = 0
placeNames = ""
focusedPlace = -1
local firstShown = 0
local firstItem = 0
local kShown = 6

local function action(name, extra)
  post(string.format(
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
  importNote = ""
  pending = {}
  places = {}
  placeCount = 0
  placeNames = ""
  focusedPlace = -1
  firstShown = 0
  firstItem = 0
end

function addGalleryItem(caption, thumbnail, unused, locked, new, star, name, hearts, unused2,
                        location, icon, guid, disabled)
  places[#places + 1] = { name = name or "", caption = caption or "", locked = locked == true,
    star = star == true, location = location or 0, guid = guid or 0, disabled = disabled == true,
    thumb = thumbnail or "", new = new == true, hearts = hearts or 0 }
  placeCount = #places
  placeNames = placeNames .. (placeNames == "" and "" or "|") .. (name or "")
end

function addEmptyGallerySlot()
  places[#places + 1] = { empty = true, name = "" }
  placeCount = #places
  placeNames = placeNames .. (placeNames == "" and "" or "|")
end

function setFocusOnGalleryItem(index)
  focusedPlace = index or -1
  if focusedPlace >= 0 then
    firstShown = pageStartOf(focusedPlace, kShown)
  end
end

-- The marks after the names, each told by the legend while a place shows it; a free place
-- shows its own sign, which no name carries.
local kFreeSign = "+"
local kMarks = {
  { sign = "*", text = "{id:UI_GALLERY_MARK_IN}", shows = function(e) return e.location ~= 0 end },
  { sign = "#", text = "{id:UI_GALLERY_MARK_STAR}", shows = function(e) return e.star end },
  { sign = "!", text = "{id:UI_GALLERY_MARK_NEW}", shows = function(e) return e.new end },
}

-- The place's name with its marks: locked, in an exhibit (*), a star (#), new (!). Its hearts
-- go on a line of their own, so that every name shows at one size.
local function placeLabel(entry)
  if entry.empty then
    return kFreeSign
  end
  local label = entry.name ~= "" and entry.name or entry.caption
  if entry.locked then
    return label .. " (locked)"
  end
  if entry.location ~= 0 then
    label = label .. " *"
  end
  if entry.star then
    label = label .. " #"
  end
  if entry.new then
    label = label .. " !"
  end
  return label
end

-- An animal's hearts, none as well as some: a card without them read as one that has none to
-- tell.
local function placeHearts(entry)
  if entry.empty or entry.locked then
    return ""
  end
  return tostring(math.floor(tonumber(entry.hearts) or 0)) .. " {id:UI_HEARTS}"
end

local function showThumb(button, address)
  local shown = address ~= nil and address ~= ""
  button.up.thumb.visible = shown
  if shown then
    button.up.thumb:setBitmap(address)
  end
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

-- The chosen animal is in the park already: it stays out, and the list says why.
function importRefused()
  importNote = "{id:UI_IMPORT_ALREADY_IN}"
  _root.hint.text = importNote
end

function updateUI()
  local importing = context == 1
  if importing then
    items = pending
  end
  for i = 1, kShown do
    local button = _root["item" .. i]
    local entry = items[firstItem + i]
    button.visible = importing and entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.name
      showThumb(button, entry.thumbnail)
    end
  end
  for i = 0, kShown - 1 do
    local button = _root["place" .. i]
    local entry = places[firstShown + i + 1]
    button.visible = not importing and entry ~= nil
    if entry ~= nil then
      button.up.label.text = placeLabel(entry)
      button.up.hearts.text = placeHearts(entry)
      -- A place without hearts to tell shows its one line in the middle.
      button.up.label.y = button.up.hearts.text == "" and 10 or 3
      showThumb(button, entry.thumb)
      -- One that cannot go into the exhibit (already in it, or an adult in the nursery) can
      -- still be chosen to be looked at or edited: it is not greyed as if it could not.
    end
  end
  -- The signs the places show are told above them, each one the list shows at all.
  local told = {}
  local free = false
  for _, mark in ipairs(kMarks) do
    for _, entry in ipairs(places) do
      if not entry.empty and not entry.locked and mark.shows(entry) then
        told[#told + 1] = mark.text
        break
      end
    end
  end
  for _, entry in ipairs(places) do
    free = free or entry.empty == true
  end
  if free then
    told[#told + 1] = "{id:UI_GALLERY_MARK_FREE}"
  end
  _root.marks.text = table.concat(told, ", ")
  _root.marks.visible = not importing and #told > 0
  -- Pages of free places look alike: the page number tells them apart.
  local count = importing and #items or placeCount
  local paged = count > kShown
  _root.more.visible = paged
  _root.page.visible = paged
  _root.page.text = pageLabel(pageOfOffset(importing and firstItem or firstShown, kShown),
    pageTotal(count, kShown))
  _root.newAnimal.visible = not importing
  _root.import.visible = not importing and importShown
  _root.folder.visible = importing
  -- The import list has a banner of its own, and says so when there is nothing to bring in.
  if importing then
    if importNote ~= "" then
      _root.hint.text = importNote
    else
      _root.hint.text = #items == 0 and "{id:UI_IMPORT_NONE}" or ""
    end
    _root.title.text = "{id:UI_IMPORT_TITLE}"
  else
    _root.hint.text = newText
    -- The nursery's gallery says so under its banner.
    _root.title.text = nursery and (title .. " - {id:UI_FAMILYHUB_NURSERY}") or title
  end
  _root.tokens.text = "{id:UI_TOKENS} " .. tostring(tokens)
end

for i = 1, kShown do
  _root["item" .. i].onRelease = function(self, mouse)
    local index = firstItem + i
    if context == 1 and items[index] ~= nil then
      importNote = ""
      _root.hint.text = ""
      action("ImportSlotSelected",
        string.format('<Property name="GUISlotID" type="int" val="%d"/>', index - 1))
    end
  end
  _root["item" .. i].visible = false
end
for i = 0, kShown - 1 do
  _root["place" .. i].onRelease = function(self, mouse)
    local place = firstShown + i
    local entry = places[place + 1]
    if entry == nil then
      return
    end
    local slot = string.format('<Property name="GUISlotID" type="int" val="%d"/>', place)
    if entry.locked then
      action("GallerySlotUnlocked", slot)
    else
      action("GallerySlotSelected", slot)
    end
  end
  _root["place" .. i].visible = false
end
_root.more.onRelease = function(self, mouse)
  if context == 1 then
    firstItem = turnedOffset(firstItem, 1, #items, kShown, true)
  else
    firstShown = turnedOffset(firstShown, 1, placeCount, kShown, true)
  end
  updateUI()
end
_root.more.visible = false
_root.newAnimal.onRelease = function(self, mouse) action("newClicked") end
_root.import.onRelease = function(self, mouse) action("importClicked") end
_root.folder.onRelease = function(self, mouse) action("ShowExportFolder") end
_root.back.onRelease = function(self, mouse) action("backClicked") end
escapeTo("back")
