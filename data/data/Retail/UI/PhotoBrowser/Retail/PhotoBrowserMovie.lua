-- The photographs: a page of eight at a time in one of three orders. A click chooses one; the
-- chosen photograph is labelled by typing, marked a favourite, deleted or exported, and every
-- photograph can be deleted after a question.
photos = {}
context = 0
slots = 0
exportShown = false
result = ""
page = 1
filterIndex = 0
chosen = nil
labelText = ""
labelEdited = false
confirming = false
exhibitMode = false
-- A list asked for again replaces the shown one when it comes (its first photograph, or its
-- update when it is empty); each list asked for ends with its update.
fresh = false
pendingLists = 0

PAGE_SIZE = 8
-- The photo file keeps this many characters of a caption.
LABEL_LIMIT = 256

local function action(name, extra)
  post(string.format(
    '<Message type="PhotoAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', name, extra or ""))
end

local function photoAction(name, id, extra)
  action(name, string.format('<Property name="PhotoID" type="int" val="%d"/>', id) .. (extra or ""))
end

-- The list comes again in the current order; the chosen photograph stays chosen by its id.
local function refill()
  pendingLists = pendingLists + 1
  fresh = true
  post(string.format(
    '<Message type="PhotoAction"><Property name="GUIListboxContentFilterID" type="UnsignedInt" ' ..
    'val="%d"/></Message>', filterIndex))
end

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(...)
end

function setUserRank(...)
end

function setKeeperRank(...)
end

function setAnimalLayoutData(...)
end

function setContext(value)
  context = value or 0
  exhibitMode = false
  photos = {}
  fresh = false
  pendingLists = 0
  page = 1
  filterIndex = 0
  chosen = nil
  labelEdited = false
  result = ""
  confirming = false
end

-- At an exhibit the places told are the exhibit's, not the album's.
function setExhibitMode(on)
  exhibitMode = on and true or false
end

function showExportButton()
  exportShown = true
end

function addPhoto(url, thumb, label, id, unused, favourite)
  if fresh then
    photos = {}
    fresh = false
  end
  photos[#photos + 1] = { label = label or "", id = id, favourite = favourite and true or false,
                          thumb = (thumb ~= nil and thumb ~= "") and thumb or url }
end

function setTotalPhotoSlots(count)
  slots = count or 0
end

function showExportResult(ok)
  result = ok and "{id:UI_PHOTOS_EXPORTED}" or "{id:UI_PHOTOS_NOT_SAVED}"
  draw()
end

local function pageCount()
  return pageTotal(#photos, PAGE_SIZE)
end

local function chosenPhoto()
  for _, photo in ipairs(photos) do
    if photo.id == chosen then
      return photo
    end
  end
  return nil
end

function draw()
  local photo = chosenPhoto()
  if photo == nil then
    chosen = nil
    labelEdited = false
  elseif not labelEdited then
    labelText = tostring(photo.label)
  end
  if page > pageCount() then
    page = pageCount()
  end
  local first = (page - 1) * PAGE_SIZE
  for i = 0, PAGE_SIZE - 1 do
    local shot = _root["shot" .. (i + 1)]
    local shown = photos[first + i + 1]
    shot.visible = shown ~= nil
    if shown ~= nil then
      shot.up.picture:setBitmap(shown.thumb)
      shot.up.caption.text = shown.label
      shot.up.star.visible = shown.favourite
      shot.up.frame.visible = shown.id == chosen
    end
  end
  _root.empty.visible = #photos == 0
  _root.page.text = pageLabel(page, pageCount())
  -- The page count and its arrows sit centred under the photographs, and make way to the left
  -- for the label field while a photograph is chosen.
  local pageLeft = chosen ~= nil and 20 or 249
  _root.previous.x = pageLeft
  _root.page.x = pageLeft + 36
  _root.next.x = pageLeft + 108
  _root.previous.visible = page > 1
  _root.next.visible = page < pageCount()
  _root.labelField.visible = chosen ~= nil
  _root.labelField.up.label.text = chosen ~= nil and labelText or ""
  _root.mark.visible = chosen ~= nil
  _root.deleteOne.visible = chosen ~= nil
  _root.deleteAll.visible = #photos > 0
  -- Both say the photographs kept out of the places they may take: the exhibit's own places
  -- at an exhibit, the whole album's from the park map.
  local where = exhibitMode and "{id:UI_PHOTOS_HERE} " or "{id:UI_PHOTOS_ALBUM} "
  _root.slots.text = where .. #photos .. " / " .. slots .. "  " .. result
  _root.export.visible = exportShown and context == 0 and chosen ~= nil
  _root.folder.visible = exportShown and context == 0
  _root.confirm.visible = confirming
end

function updateUI()
  if fresh then
    photos = {}
    fresh = false
  end
  if pendingLists > 0 then
    pendingLists = pendingLists - 1
    fresh = pendingLists > 0
  end
  draw()
end

-- A label typed and not yet kept is kept before the photograph it belongs to is left.
local function keepLabel()
  if chosen ~= nil and labelEdited then
    photoAction("SavePhotoLabel", chosen, '<Property name="PhotoLabel" type="stringtoken" val="' ..
      escapeXml(labelText) .. '"/>')
    labelEdited = false
    refill()
  end
end

local function choose(slot)
  local photo = photos[(page - 1) * PAGE_SIZE + slot + 1]
  if photo == nil or photo.id == chosen then
    return
  end
  keepLabel()
  chosen = photo.id
  labelText = tostring(photo.label)
  labelEdited = false
  result = ""
  draw()
end

local function filter(index)
  keepLabel()
  filterIndex = index
  page = 1
  refill()
end

for i = 0, PAGE_SIZE - 1 do
  local slot = i
  _root["shot" .. (slot + 1)].onRelease = function(self, mouse) choose(slot) end
end

stoppingPageArrows(_root.previous, _root.next, PAGE_SIZE, function() return #photos end,
  function() return page end, function(turned) page = turned end, draw)

_root.byName.onRelease = function(self, mouse) filter(0) end
_root.byValue.onRelease = function(self, mouse) filter(1) end
_root.favourites.onRelease = function(self, mouse) filter(2) end

_root.mark.onRelease = function(self, mouse)
  if chosen ~= nil then
    keepLabel()
    photoAction("Favorite", chosen)
    refill()
  end
end
_root.deleteOne.onRelease = function(self, mouse)
  if chosen ~= nil then
    photoAction("Delete", chosen)
    chosen = nil
    labelEdited = false
    refill()
  end
end
_root.deleteAll.onRelease = function(self, mouse)
  if #photos > 0 then
    confirming = true
    draw()
  end
end
_root.confirm.cover.onRelease = function(self, mouse) end
_root.confirm.yes.onRelease = function(self, mouse)
  confirming = false
  chosen = nil
  labelEdited = false
  action("DeleteAll")
  refill()
  draw()
end
_root.confirm.no.onRelease = function(self, mouse)
  confirming = false
  draw()
end

_root.export.onRelease = function(self, mouse)
  if chosen ~= nil then
    keepLabel()
    photoAction("Export", chosen)
  end
end
_root.folder.onRelease = function(self, mouse)
  action("ShowExportFolder")
end

-- Typing edits the chosen photograph's label; Return keeps it. The kit calls the script's own
-- onChar with each character typed.
function onChar(text, code)
  if chosen == nil or confirming then
    return false
  end
  if code == 13 then
    keepLabel()
    return true
  end
  local typed = typedText(labelText, text, code, LABEL_LIMIT)
  if typed == nil then
    -- Backspace stays the field's; a refused character goes on to the game.
    return code == 8
  end
  labelText = typed
  labelEdited = true
  _root.labelField.up.label.text = labelText
  return true
end

-- "closeMe" only confirms a close the game asked for; leaving asks for one.
_root.back.onRelease = function(self, mouse)
  keepLabel()
  post('<Message type="PhotoGalleryExited"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
escapeTo("confirm.no", "back")
