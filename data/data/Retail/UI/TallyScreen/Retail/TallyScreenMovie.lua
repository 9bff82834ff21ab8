-- The challenge's tally: points, time bonus and total, the medal won and the exhibit's animals.
stats = {}
local pendingAnimals = {}
animals = {}
medal = -1
title = ""
familyText = ""
medals = { [0] = "", "{id:UI_MEDAL_BRONZE}", "{id:UI_MEDAL_SILVER}", "{id:UI_MEDAL_GOLD}" }
-- The exhibit's animals, a page of lines at a time.
kAnimalLines = 5
animalPage = 0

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

-- The family's header text, shown beside the challenge's title when the game gives one.
function setAnimalLayoutData(family, icon, text)
  familyText = text or ""
end

function addStat(label, value)
  stats[#stats + 1] = (label or "") .. ": " .. (value or 0)
end

function addExhibitAnimal(thumbnail, name, hearts, guid, star)
  local line = (name or "") .. "  " .. tostring(hearts or 0) .. " hearts"
  if star then
    line = line .. " *"
  end
  pendingAnimals[#pendingAnimals + 1] = line
end

function addEmptySlot(caption, icon, checker, locked, info, slotId)
  pendingAnimals[#pendingAnimals + 1] = caption or ""
end

function setMedalEarned(value)
  medal = value or 0
end

function setTitle(text)
  title = text or ""
end

function updateUI()
  _root.challenge.text = familyText ~= "" and (title .. "  -  " .. familyText) or title
  _root.stats.text = table.concat(stats, "\n")
  _root.medal.text = medal >= 0 and medals[medal] or ""
  animals = pendingAnimals
  pendingAnimals = {}
  animalPage = 0
  showAnimals()
end

function showAnimals()
  local pages = pageTotal(#animals, kAnimalLines)
  _root.animals.text = pageLines(animals, animalPage + 1, kAnimalLines)
  _root.previousAnimals.visible = pages > 1
  _root.nextAnimals.visible = pages > 1
  _root.animalPage.visible = pages > 1
  _root.animalPage.text = pageLabel(animalPage + 1, pages)
end

stoppingPageArrows(_root.previousAnimals, _root.nextAnimals, kAnimalLines,
  function() return #animals end, function() return animalPage + 1 end,
  function(page) animalPage = page - 1 end, showAnimals)

-- Continue (or Escape) leaves the tally for the challenge's results in the challenge browser.
local function continue()
  stats = {}
  medal = -1
  post('<Message type="GUIContinueButtonPressed"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
_root.continue.onRelease = function(self, mouse) continue() end
escapeTo("continue")
