-- The animal info panel: name, hearts, backstory, star and the discovered favourites of one
-- animal, with its family's header.
context = 0
favorites = {}
info = { name = "", hearts = 0, backstory = "", needs = 0 }
star = false
family = ""
imported = false

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

-- A new fill starts with its context: the favourites of the last fill go.
function setContext(value)
  context = value
  favorites = {}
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
end

function updateUI()
  _root.name.text = info.name
  _root.hearts.text = tostring(info.hearts)
  _root.backstory.text = info.backstory
  _root.star.visible = star
  local titles = {}
  for i, favorite in ipairs(favorites) do
    titles[i] = favorite.title
  end
  _root.favorites.text = table.concat(titles, "\n")
  _root.family.text = family
end

-- Back leads out, Edit opens the animal in the editor.
local function act(action)
  ExternalInterface.call("sendGameMessage", string.format(
    '<Message type="AnimalInfoAction"><Property name="UIAction" type="stringtoken" val="%s"/>' ..
    '</Message>', action))
end
_root.back.onRelease = function(self, mouse) act("Back") end
_root.edit.onRelease = function(self, mouse) act("Edit") end
