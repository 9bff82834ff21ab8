-- The photographs: listed in one of three orders, the first exported on request.
photos = {}
context = 0
slots = 0
exportShown = false
result = ""

local function action(name, extra)
  ExternalInterface.call("sendGameMessage", string.format(
    '<Message type="PhotoAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', name, extra or ""))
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
  photos = {}
end

function setExhibitMode(on)
end

function showExportButton()
  exportShown = true
end

function addPhoto(url, thumb, label, id, unused, favourite)
  photos[#photos + 1] = { label = label, id = id, thumb = thumb ~= "" and thumb or url }
end

-- The first four photographs of the list, as pictures.
local shots = 4

function setTotalPhotoSlots(count)
  slots = count or 0
end

function showExportResult(ok)
  result = ok and "{id:UI_PHOTOS_EXPORTED}" or "{id:UI_PHOTOS_NOT_SAVED}"
  updateUI()
end

function updateUI()
  local lines = {}
  for i, photo in ipairs(photos) do
    lines[#lines + 1] = photo.label
  end
  _root.list.text = table.concat(lines, "\n")
  for i = 1, shots do
    local shot = _root["shot" .. i]
    local photo = photos[i]
    if photo ~= nil and photo.thumb ~= nil then
      shot.picture:setBitmap(photo.thumb)
    end
    shot.visible = photo ~= nil
  end
  _root.slots.text = #photos .. " / " .. slots .. "  " .. result
  _root.export.visible = exportShown and context == 0
end

local function filter(index)
  photos = {}
  ExternalInterface.call("sendGameMessage", string.format(
    '<Message type="PhotoAction"><Property name="GUIListboxContentFilterID" type="UnsignedInt" ' ..
    'val="%d"/></Message>', index))
end

_root.byName.onRelease = function(self, mouse) filter(0) end
_root.byValue.onRelease = function(self, mouse) filter(1) end
_root.favourites.onRelease = function(self, mouse) filter(2) end
_root.export.onRelease = function(self, mouse)
  if photos[1] ~= nil then
    action("Export", string.format('<Property name="PhotoID" type="int" val="%d"/>', photos[1].id))
  end
end
-- "closeMe" only confirms a close the game asked for; leaving asks for one.
_root.back.onRelease = function(self, mouse)
  ExternalInterface.call("sendGameMessage", '<Message type="PhotoGalleryExited"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
