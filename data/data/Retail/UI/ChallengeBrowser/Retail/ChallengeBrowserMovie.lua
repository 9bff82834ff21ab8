-- The exhibit family's challenges: up to three tiles with medal and best score, the chosen one's
-- detail, rules or results, and its start. Start and back close the browser.
local pending = {}
items = {}
detail = nil

local function post(xml)
  ExternalInterface.call("sendGameMessage", xml)
end

function initialize(wide, width, height)
  items = {}
  pending = {}
  detail = nil
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function addChallengeItem(label, text, locked, medal, best, lockText, id, new)
  pending[#pending + 1] = { label = label or "", locked = locked, medal = medal or 0,
                            best = best or 0, id = id or "" }
end

function loadChallengeGalleryDetail(e0, title, description, e3, medal, s1, s2, s3, s4, s5,
                                    bronze, silver, gold, page, last)
  detail = { title = title or "", description = description or "", medal = medal or 0,
             scores = { s1, s2, s3, s4, s5 }, bronze = bronze or 0, silver = silver or 0,
             gold = gold or 0, page = page or 0, last = last or 0 }
end

function updateUI()
  if #pending > 0 then
    items = pending
    pending = {}
  end
  _root.empty.visible = #items == 0
  for i = 1, 3 do
    local tile = _root["tile" .. i]
    local item = items[i]
    tile.visible = item ~= nil
    if item ~= nil then
      tile.up.label.text = string.format("%s  (%d)", item.label, item.best)
      tile.alpha = item.locked and 0.4 or 1
    end
  end
  local shown = detail ~= nil
  _root.detail.visible = shown
  _root.rules.visible = shown
  _root.results.visible = shown
  _root.start.visible = shown
  if shown then
    local text = detail.title .. "\n" .. detail.description
    if detail.page == 2 then
      text = text .. "\n" .. string.format("%d  %d  %d  %d  %d", detail.scores[1] or 0,
        detail.scores[2] or 0, detail.scores[3] or 0, detail.scores[4] or 0, detail.scores[5] or 0)
    else
      text = text .. "\n" .. string.format("%d / %d / %d", detail.bronze, detail.silver, detail.gold)
    end
    _root.detail.text = text
  end
end

local function choose(index)
  local item = items[index]
  if item == nil or item.locked then
    return
  end
  post('<Message type="ShowChallengeDetail"><Property name="ExhibitHubButtonID" ' ..
    'type="stringtoken" val="' .. item.id .. '"/></Message>')
end

for i = 1, 3 do
  _root["tile" .. i].onRelease = function(self, mouse) choose(i) end
  _root["tile" .. i].visible = false
end
_root.rules.onRelease = function(self, mouse) post('<Message type="ShowChallengeRules"/>') end
_root.results.onRelease = function(self, mouse) post('<Message type="ShowChallengeResults"/>') end
_root.start.onRelease = function(self, mouse)
  post('<Message type="ExhibitHubStartChallengeRequest"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
_root.back.onRelease = function(self, mouse)
  post('<Message type="ChallengeGalleryClosed"/>')
  ExternalInterface.call("sendCloseMeRequest")
end
