-- The awards: the categories, one category's awards, or one award's detail with its unlocks.
-- The game's feeds add the entries; arrows page, back leaves.
local pending = {}
entries = {}
unlocks = {}
context = 0
earned = 0
total = 0
categoryText = ""

local function post(xml)
  ExternalInterface.call("sendGameMessage", xml)
end

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function showBackground(show)
  _root.shade.visible = show and true or false
end

function setZooIndex(index)
end

function setContext(view)
  context = view or 0
end

function setAchievementBrowserData(e, t)
  earned = e or 0
  total = t or 0
end

function setAnimalLayoutData(family, icon, text)
  categoryText = text or ""
end

function setTokenCount(...)
end

function setUserRank(...)
end

function addCategoryItem(title, ...)
  pending[#pending + 1] = title or ""
end

function addAchievementItem(title, ...)
  pending[#pending + 1] = title or ""
end

function loadAchievementGalleryDetail(title, description, ...)
  pending[#pending + 1] = (title or "") .. "\n" .. (description or "")
end

function addUnlockData(title, ...)
  unlocks[#unlocks + 1] = title or ""
end

function flushUnlockData()
  unlocks = {}
end

function updateUI()
  entries = pending
  pending = {}
  local lines = {}
  for _, entry in ipairs(entries) do
    lines[#lines + 1] = entry
  end
  for _, unlock in ipairs(unlocks) do
    lines[#lines + 1] = "+ " .. unlock
  end
  _root.entries.text = table.concat(lines, "\n")
  _root.category.text = categoryText
  _root.count.text = string.format("%d / %d", earned, total)
end

_root.previous.onRelease = function(self, mouse) post('<Message type="GUIPrevPageArrow"/>') end
_root.next.onRelease = function(self, mouse) post('<Message type="GUINextPageArrow"/>') end
_root.back.onRelease = function(self, mouse) post('<Message type="ExitAchievementBrowserScreen"/>') end
