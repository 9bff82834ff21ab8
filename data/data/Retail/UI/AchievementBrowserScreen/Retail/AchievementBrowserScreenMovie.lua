-- The awards in three views: the categories (0), one category's awards (1) and one award's
-- detail with what it unlocks (2). The game's feeds add the entries and updateUI shows them.
-- The two lists turn their pages here; in the detail the arrows ask the game for the award
-- before or after. Back climbs a view (detail, list, categories) and leaves from the top.
ROWS = 6
local pendingCategories = {}
local pendingAwards = {}
local pendingUnlocks = {}
local draw
categories = {}
awards = {}
unlocks = {}
detail = nil
context = 0
earned = 0
total = 0
categoryText = ""
-- The page each list shows; the list's is kept while an award's detail is open.
pages = { [0] = 1, [1] = 1 }
-- The filter the list shows, as the game tells it with each view (it keeps its own across
-- openings) and as the player picks one. Categories is no tab: it climbs to the categories, and
-- is drawn as a button like the tabs beside it, not greyed as if it could not be pressed.
filter = nil

local function percent(progress)
  local p = tonumber(progress) or 0
  if p ~= p or p < 0 then
    p = 0
  elseif p > 1 then
    p = 1
  end
  return math.floor(p * 100 + 0.5)
end

local function awardState(completed, progress)
  if completed then
    return "{id:UI_AWARDS_EARNED}"
  end
  return string.format("%d%%", percent(progress))
end

-- What an award gives, said as a reward: beside the balance a bare "Tokens: 5" read as a second
-- balance. An award that gives no tokens says nothing of them.
local function rewardText(tokens)
  local count = math.floor(tonumber(tokens) or 0)
  if count <= 0 then
    return ""
  end
  return "{id:UI_AWARD_REWARD} " .. tostring(count)
end

-- How many of a list's awards are earned, said as such rather than as a bare fraction.
local function awardsCount(done, all)
  return string.format("{id:UI_AWARDS_COUNT} %d / %d", tonumber(done) or 0, tonumber(all) or 0)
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

function setContext(view, shown)
  context = tonumber(view) or 0
  filter = tonumber(shown) or filter
end

function setAchievementBrowserData(e, t)
  earned = tonumber(e) or 0
  total = tonumber(t) or 0
end

function setAnimalLayoutData(family, icon, text)
  categoryText = text or ""
end

function setTokenCount(count, second)
  _root.tokens.text = "{id:UI_TOKENS} " .. tostring(math.floor(tonumber(count) or 0))
end

function setUserRank(...)
end

function addCategoryItem(title, icon, tag, completed, all, isNew)
  pendingCategories[#pendingCategories + 1] = {
    title = title or "", tag = tag or "", completed = tonumber(completed) or 0,
    all = tonumber(all) or 0, isNew = isNew and true or false }
end

function addAchievementItem(title, icon, id, completed, progress, award)
  pendingAwards[#pendingAwards + 1] = {
    title = title or "", id = id or "", completed = completed and true or false,
    progress = progress, award = award }
end

function loadAchievementGalleryDetail(header, title, icon, description, award, completed, isNew,
                                      progress, index, count, multisession)
  detail = { title = title or "", description = description or "", award = award,
             completed = completed and true or false, isNew = isNew and true or false,
             progress = progress, index = tonumber(index) or 0, count = tonumber(count) or 0 }
  unlocks = pendingUnlocks
  -- Stepping through the details draws at once: the game asks for no updateUI then.
  if context == 2 then
    draw()
  end
end

function addUnlockData(text, title)
  local shown = text
  if shown == nil or shown == "" then
    shown = (title ~= nil and title ~= "") and ("{id:" .. title .. "}") or ""
  end
  pendingUnlocks[#pendingUnlocks + 1] = shown
end

function flushUnlockData()
  pendingUnlocks = {}
end

local function pageCount(list)
  return pageTotal(#list, ROWS)
end

local function shownList()
  if context == 0 then
    return categories
  elseif context == 1 then
    return awards
  end
  return nil
end

local function drawRows(list)
  local first = ((pages[context] or 1) - 1) * ROWS
  for i = 1, ROWS do
    local row = _root["row" .. i]
    local entry = list ~= nil and list[first + i] or nil
    row.visible = entry ~= nil
    if entry ~= nil then
      if context == 0 then
        row.up.label.text = entry.title .. (entry.isNew and " *" or "")
        row.up.status.text = awardsCount(entry.completed, entry.all)
      else
        row.up.label.text = entry.title
        local status = awardState(entry.completed, entry.progress)
        if (tonumber(entry.award) or 0) > 0 then
          status = status .. "   " .. rewardText(entry.award)
        end
        row.up.status.text = status
      end
    end
  end
end

local function drawDetail()
  local panel = _root.detail
  panel.visible = context == 2 and detail ~= nil
  if not panel.visible then
    return
  end
  panel.title.text = detail.title .. (detail.isNew and " *" or "")
  panel.description.text = detail.description
  panel.state.text = awardState(detail.completed, detail.progress)
  panel.reward.text = rewardText(detail.award)
  if #unlocks > 0 then
    panel.unlocks.text = "{id:UI_AWARDS_UNLOCKS}: " .. table.concat(unlocks, ", ")
  else
    panel.unlocks.text = ""
  end
end

draw = function()
  local list = shownList()
  if list ~= nil then
    pages[context] = math.min(pages[context], pageCount(list))
  end
  drawRows(list)
  drawDetail()
  _root.empty.visible = list ~= nil and #list == 0
  for _, id in ipairs({ 0, 1, 2, 4 }) do
    local button = _root["filter" .. id]
    button.visible = context == 1
    -- The chosen tab is marked; the others stay as bright, since each can still be chosen.
    button.up.mark.visible = id == filter
  end
  _root.categories.visible = context ~= 0
  if list ~= nil then
    _root.page.text = pageLabel(pages[context], pageCount(list))
  elseif detail ~= nil then
    _root.page.text = pageLabel(detail.index, detail.count)
  else
    _root.page.text = ""
  end
  _root.category.text = context == 0 and "" or categoryText
  _root.count.text = context == 0 and "" or awardsCount(earned, total)
end

function updateUI()
  -- A view's feed sends its entries before each updateUI; a view that sent none keeps its own.
  if #pendingCategories > 0 or context == 0 then
    categories = pendingCategories
  end
  if #pendingAwards > 0 or context == 1 then
    awards = pendingAwards
  end
  pendingCategories = {}
  pendingAwards = {}
  draw()
end

local function turn(step)
  local list = shownList()
  if list == nil then
    post(step < 0 and '<Message type="GUIPrevPageArrow"/>' or '<Message type="GUINextPageArrow"/>')
    return
  end
  pages[context] = turnedPage(pages[context], step, pageCount(list), true)
  draw()
end

local function choose(i)
  local list = shownList()
  local entry = list ~= nil and list[(pages[context] - 1) * ROWS + i] or nil
  if entry == nil then
    return
  end
  -- Tags and ids come from the game's data; they go back inside an attribute.
  if context == 0 then
    pages[1] = 1
    post('<Message type="ActivateAchievementBrowserScreen"><Property name="CategoryTag" ' ..
      'type="stringtoken" val="' .. escapeXml(entry.tag) .. '"/></Message>')
  else
    post('<Message type="ActivateAchievementDetailScreen"><Property name="TaskID" ' ..
      'type="stringtoken" val="' .. escapeXml(entry.id) .. '"/></Message>')
  end
end

local function showFilter(id)
  filter = id
  pages[1] = 1
  post('<Message type="ActivateAchievementBrowserScreen"><Property name="GUIListboxContentFilterID" ' ..
    'type="int" val="' .. id .. '"/></Message>')
end

for i = 1, ROWS do
  _root["row" .. i].onRelease = function(self, mouse) choose(i) end
end
for _, id in ipairs({ 0, 1, 2, 4 }) do
  _root["filter" .. id].onRelease = function(self, mouse) showFilter(id) end
end
_root.categories.onRelease = function(self, mouse)
  post('<Message type="ActivateAchievementCategoryScreen"/>')
end
_root.previous.onRelease = function(self, mouse) turn(-1) end
_root.next.onRelease = function(self, mouse) turn(1) end
_root.back.onRelease = function(self, mouse)
  if context == 2 then
    post('<Message type="ActivateAchievementBrowserScreen"/>')
  elseif context == 1 then
    post('<Message type="ActivateAchievementCategoryScreen"/>')
  else
    post('<Message type="ExitAchievementBrowserScreen"/>')
  end
end
escapeTo("back")
