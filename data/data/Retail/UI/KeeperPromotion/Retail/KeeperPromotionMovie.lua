-- A new keeper rank: its title, the tokens it brought, and what it unlocked.
rankTitle = ""
tokens = 0
lines = {}

function initialize(wide, width, height)
  lines = {}
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setKeeperRank(title)
  rankTitle = title or ""
end

function setTokenCount(count, second)
  tokens = second or 0
end

function setAnimalLayoutData(...)
end

function setUserRank(...)
end

function addChallengeItem(index, title, description)
  lines[#lines + 1] = (title or "")
end

function addNewAnimal()
  lines[#lines + 1] = "{id:UI_PROMO_NEW_ANIMAL}"
end

function animalPartsUnlocked()
  lines[#lines + 1] = "{id:UI_PROMOTION_PARTS}"
end

local function item(title)
  lines[#lines + 1] = title or ""
end
function addFood(icon, title) item(title) end
function addToy(icon, title) item(title) end
function addTool(icon, title) item(title) end
function addItem(icon, title) item(title) end

function updateUI()
  _root.rank.text = rankTitle
  _root.tokens.text = tokens > 0 and ("+" .. tostring(tokens)) or ""
  _root.unlocked.text = table.concat(lines, "\n")
end

_root.ok.onRelease = function(self, mouse)
  ExternalInterface.call("sendGameMessage", '<Message type="KeeperPromotionGUIAction">' ..
    '<Property name="UIAction" type="stringtoken" val="OKPressed"/></Message>')
end
