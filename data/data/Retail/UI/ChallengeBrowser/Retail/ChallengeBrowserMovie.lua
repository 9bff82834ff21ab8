-- The exhibit family's challenges: three tiles a page with medal and best score (or why a
-- challenge is locked), the chosen one's detail, rules or results with its medal and last score,
-- and its start. Start and back close the browser.
local pending = {}
items = {}
detail = nil
-- The tiles show a page of the list at a time.
kTiles = 3
page = 0
medals = { [0] = "{id:UI_CH_MEDAL_NONE}", "{id:UI_MEDAL_BRONZE}", "{id:UI_MEDAL_SILVER}",
           "{id:UI_MEDAL_GOLD}" }

function initialize(wide, width, height)
  items = {}
  pending = {}
  detail = nil
  page = 0
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function addChallengeItem(label, text, locked, medal, best, lockText, id, new)
  pending[#pending + 1] = { label = label or "", locked = locked, medal = medal or 0,
                            best = best or 0, lockText = lockText or "", id = id or "",
                            new = new and true or false }
end

function loadChallengeGalleryDetail(e0, title, description, e3, medal, s1, s2, s3, s4, s5,
                                    bronze, silver, gold, page, last)
  detail = { title = title or "", description = description or "", medal = medal or 0,
             scores = { s1, s2, s3, s4, s5 }, bronze = bronze or 0, silver = silver or 0,
             gold = gold or 0, page = page or 0, last = last or 0 }
end

local function medalText(medal)
  return medals[medal] or medals[0]
end

-- A tile: the challenge, its medal and best score, or why it is still locked.
local function tileText(item)
  if item.locked then
    local reason = item.lockText ~= "" and item.lockText or "{id:UI_CH_LOCKED}"
    return string.format("%s  -  %s", item.label, reason)
  end
  local text = string.format("%s  %s  {id:UI_CH_BEST} %d", item.label, medalText(item.medal),
                             item.best)
  if item.new then
    text = text .. "  {id:UI_CH_NEW}"
  end
  return text
end

function updateUI()
  if #pending > 0 then
    items = pending
    pending = {}
  end
  local pages = pageTotal(#items, kTiles)
  if page >= pages then
    page = pages - 1
  end
  _root.empty.visible = #items == 0 and detail == nil
  for i = 1, kTiles do
    local tile = _root["tile" .. i]
    local item = items[page * kTiles + i]
    tile.visible = item ~= nil
    if item ~= nil then
      tile.up.label.text = tileText(item)
      tile.alpha = item.locked and 0.4 or 1
    end
  end
  _root.previous.visible = pages > 1
  _root.next.visible = pages > 1
  _root.pageNumber.visible = pages > 1
  _root.pageNumber.text = pageLabel(page + 1, pages)
  local shown = detail ~= nil
  _root.detail.visible = shown
  _root.rules.visible = shown
  _root.results.visible = shown
  _root.start.visible = shown
  if shown then
    local text = detail.title .. "\n" .. detail.description .. "\n" .. medalText(detail.medal)
    if detail.page == 2 then
      text = text .. "\n{id:UI_CH_BEST_SCORES}: " .. string.format("%d  %d  %d  %d  %d",
        detail.scores[1] or 0, detail.scores[2] or 0, detail.scores[3] or 0,
        detail.scores[4] or 0, detail.scores[5] or 0)
    else
      -- What each medal takes.
      text = text .. "\n" .. string.format("%s: %d\n%s: %d\n%s: %d", medals[1], detail.bronze,
        medals[2], detail.silver, medals[3], detail.gold)
    end
    text = text .. "\n{id:UI_CH_LAST_SCORE}: " .. string.format("%d", detail.last)
    _root.detail.text = text
  end
end

local function choose(index)
  local item = items[page * kTiles + index]
  if item == nil or item.locked then
    return
  end
  post('<Message type="ShowChallengeDetail"><Property name="ExhibitHubButtonID" ' ..
    'type="stringtoken" val="' .. item.id .. '"/></Message>')
end

for i = 1, kTiles do
  _root["tile" .. i].onRelease = function(self, mouse) choose(i) end
  _root["tile" .. i].visible = false
end
_root.rules.onRelease = function(self, mouse) post('<Message type="ShowChallengeRules"/>') end
_root.results.onRelease = function(self, mouse) post('<Message type="ShowChallengeResults"/>') end
-- The challenge runs in the park: the pause menu the browser was opened from goes with it.
_root.start.onRelease = function(self, mouse)
  post('<Message type="ExhibitHubStartChallengeRequest"/>')
  post('<Message type="CloseGUI" GUIName="ExhibitPauseScreen"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
_root.back.onRelease = function(self, mouse)
  post('<Message type="ChallengeGalleryClosed"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
stoppingPageArrows(_root.previous, _root.next, kTiles, function() return #items end,
  function() return page + 1 end, function(turned) page = turned - 1 end, updateUI)
escapeTo("back")
