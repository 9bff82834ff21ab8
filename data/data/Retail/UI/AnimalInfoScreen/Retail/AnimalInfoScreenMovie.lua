-- The animal info panel: name, hearts, backstory, star and the discovered favourites of one
-- animal, with its family's header. Where the game keeps what is written (the gallery's info
-- screen and the editor) the player writes the backstory: a click on it, then typing.
context = 0
-- The contexts: the park's tool well, the gallery's info screen, the editor.
local kExhibit, kGallery, kEditor = 0, 1, 4
-- The game keeps this many characters of a backstory.
local kBackstoryLimit = 256
editing = false
-- The personality's needs, as the editor names them.
local needsText = { [0] = "{id:UI_ED_PLAYFUL}", "{id:UI_ED_GREEDY}", "{id:UI_ED_SLEEPY}" }
favorites = {}
info = { name = "", hearts = 0, backstory = "", needs = 0 }
star = false
family = ""
imported = false
-- Sends what was typed and not yet sent (defined with the typing below).
local flushBackstory

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

-- Over the park the tool well holds the stage's foot, the followed animal's name with it: the
-- panel stands above the well, its parts closer and the family's name heading them (Edit is not
-- shown there). Elsewhere the parts keep the movie's places.
local kParkPlaces = { panel = 4, family = 8, name = 24, star = 28, hearts = 54, storyField = 74,
  backstory = 78, favorites = 224, previousFavorites = 316, favoritePage = 321,
  nextFavorites = 316, imported = 344, back = 344 }
-- The panel's height in the movie (keep with its shape there), and over the park.
local kPanelHeight, kParkPanelHeight = 440, 372
local moviePlaces = {}
for part in pairs(kParkPlaces) do
  moviePlaces[part] = _root[part].y
end
local function placeParts()
  local park = context == kExhibit
  for part, y in pairs(kParkPlaces) do
    _root[part].y = park and y or moviePlaces[part]
  end
  _root.panel.scaleY = park and kParkPanelHeight / kPanelHeight or 1
end
placeParts()

-- A new fill starts with its context: the favourites of the last fill go.
function setContext(value)
  -- What was typed for the last animal goes to it before the new fill.
  flushBackstory()
  context = value
  placeParts()
  favorites = {}
  editing = false
  _root.imported.visible = false
end

local function canWrite()
  return context == kGallery or context == kEditor
end

function setAnimalInfo(name, hearts, backstory, needs)
  info = { name = name or "", hearts = hearts or 0, backstory = backstory or "", needs = needs or 0 }
end

function setStarAnimal(value)
  star = value and true or false
end

function addFavorite(icon, title, template, unused, locked, unlockText, zero, new)
  favorites[#favorites + 1] = { icon = icon, title = title, locked = locked,
                                unlockText = unlockText, new = new }
end

function setAnimalLayoutData(id, icon, text)
  family = text or ""
end

function importSucceeded()
  imported = true
  _root.imported.visible = true
end

-- The discovered favourites, a page of lines at a time; a locked one tells what unlocks it, a
-- new one is marked.
kFavoriteLines = 6
favoritePage = 0
function showFavorites()
  local first, last, pages = pageItems(#favorites, favoritePage + 1, kFavoriteLines)
  local lines = {}
  for i = first, last do
    local favorite = favorites[i]
    if favorite ~= nil then
      local line = favorite.title or ""
      if favorite.locked then
        local unlock = favorite.unlockText or ""
        line = line .. "  (" .. (unlock ~= "" and unlock or "{id:UI_CH_LOCKED}") .. ")"
      end
      if favorite.new then
        line = line .. "  {id:UI_CH_NEW}"
      end
      lines[#lines + 1] = line
    end
  end
  _root.favorites.text = table.concat(lines, "\n")
  _root.previousFavorites.visible = pages > 1
  _root.nextFavorites.visible = pages > 1
  _root.favoritePage.visible = pages > 1
  _root.favoritePage.text = pageLabel(favoritePage + 1, pages)
end

local function showBackstory()
  local text = info.backstory
  if editing then
    text = text .. "|"
  elseif text == "" and canWrite() then
    text = "{id:UI_ANIMAL_STORY_HINT}"
  end
  _root.backstory.text = text
  _root.storyField.visible = canWrite()
end

function updateUI()
  _root.name.text = info.name
  local needs = needsText[info.needs]
  _root.hearts.text = tostring(info.hearts) .. " {id:UI_HEARTS}" ..
    (needs and ("  {id:UI_ANIMAL_NATURE} " .. needs) or "")
  showBackstory()
  -- Edit opens the animal in the editor from the gallery only: over the park and in the editor
  -- it would lead nowhere.
  _root.edit.visible = context == kGallery
  _root.star.visible = star
  favoritePage = 0
  showFavorites()
  _root.family.text = family
end

-- The backstory as the player types it, sent once a frame at most (typing may bring many
-- characters at once) and at once when writing stops.
local unsent = false
local flushPending = false
flushBackstory = function()
  flushPending = false
  if unsent then
    unsent = false
    post('<Message type="ChangeBackstory"><Property name="UnicodeStringValue" ' ..
      'type="unicodestring" val="' .. escapeXml(info.backstory) .. '"/></Message>')
  end
end
local function changeBackstory()
  unsent = true
  if not flushPending then
    flushPending = true
    tween(_root.storyField, "alpha", 1, 0, "linear", flushBackstory)
  end
end

local function stopEditing()
  flushBackstory()
  if editing then
    editing = false
    showBackstory()
  end
end

_root.storyField.onRelease = function(self, mouse)
  if canWrite() then
    editing = true
    showBackstory()
  end
end

function onChar(text, code)
  if not editing then
    return false
  end
  if code == 13 or code == 27 then
    stopEditing()
    return true
  end
  local typed = typedText(info.backstory, text, code, kBackstoryLimit)
  if typed == nil then
    return true
  end
  info.backstory = typed
  showBackstory()
  changeBackstory()
  return true
end

-- Back leads out, Edit opens the animal in the editor.
local function act(action)
  stopEditing()
  post(string.format(
    '<Message type="AnimalInfoAction"><Property name="UIAction" type="stringtoken" val="%s"/>' ..
    '</Message>', action))
end
_root.back.onRelease = function(self, mouse) act("Back") end
_root.edit.onRelease = function(self, mouse) act("Edit") end
stoppingPageArrows(_root.previousFavorites, _root.nextFavorites, kFavoriteLines,
  function() return #favorites end, function() return favoritePage + 1 end,
  function(page) favoritePage = page - 1 end, showFavorites)
escapeTo("back")
-- While the field takes typing, Escape is its own: it ends the typing.
function onKeyDown(code, text, modifiers)
  return escapeKeyUnlessTyping(code, editing)
end
