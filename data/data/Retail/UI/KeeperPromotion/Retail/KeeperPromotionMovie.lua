-- A new keeper rank: its title, the tokens it brought, and what it unlocked.
rankTitle = ""
tokens = 0
lines = {}
progress = ""
-- Six unlocked items show at a time; the arrow beside them turns to the next six.
firstLine = 0
local kLinesShown = 6

function initialize(wide, width, height)
  lines = {}
  progress = ""
  firstLine = 0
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

-- The promotion names no family: the header's family text is always empty here.
function setAnimalLayoutData(...)
end

-- The hearts of the new rank, and all hearts gathered in the exhibit.
function setUserRank(needed, collected, number, final, total)
  if final then
    progress = string.format("{id:UI_RANK_TOP}  (%d)", total or 0)
  else
    progress = string.format("%d / %d  (%d)", collected or 0, needed or 0, total or 0)
  end
end

function addChallengeItem(index, title, description)
  lines[#lines + 1] = (title or "")
  if description ~= nil and description ~= "" then
    lines[#lines + 1] = description
  end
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
  showLines()
  _root.progress.text = progress
end

function showLines()
  firstLine = offsetWithin(firstLine, #lines)
  _root.unlocked.text = pageLines(lines, pageOfOffset(firstLine, kLinesShown), kLinesShown)
  _root.more.visible = #lines > kLinesShown
end

_root.more.onRelease = function(self, mouse)
  firstLine = turnedOffset(firstLine, 1, #lines, kLinesShown, true)
  showLines()
end
_root.more.visible = false
_root.ok.onRelease = function(self, mouse)
  post('<Message type="KeeperPromotionGUIAction">' ..
    '<Property name="UIAction" type="stringtoken" val="OKPressed"/></Message>')
end
