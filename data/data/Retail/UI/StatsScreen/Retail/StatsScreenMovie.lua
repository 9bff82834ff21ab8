-- The statistics: five totals and the page's facts. In the tally (context 2) back waits for
-- "readyForContinue", which comes once the next setting is active.
context = 0
screenName = ""
stats = {}
facts = {}
ready = true
-- Eight facts show at a time; the arrow beside them turns to the next eight.
firstFact = 0
local kFactsShown = 8
-- The header: the zoo's token balance, or the exhibit's keeper rank and its hearts.
header = ""

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setStatsScreenContext(value)
  context = value or 0
  stats = {}
  facts = {}
  ready = context ~= 2
  header = ""
  firstFact = 0
end

function setScreenName(text)
  screenName = text or ""
end

function setStat(index, label, value)
  stats[#stats + 1] = (label or "") .. ": " .. (value or "")
end

-- A fact whose counters are not to be had here (a family's, away from its exhibit) has no
-- value: its label alone would say nothing.
function addFunFact(label, value)
  if value == nil or value == "" then
    return
  end
  facts[#facts + 1] = (label or "") .. ": " .. value
end

function readyForContinue()
  ready = true
  _root.back.visible = true
end

function setTokenCount(count)
  header = "{id:UI_TOKENS} " .. tostring(count or 0)
end

function setUserRank(needed, collected, number, final, zero, title)
  local name = title
  if name == nil or name == "" then
    name = "{id:UI_RANK} " .. tostring(number or 1)
  end
  if final then
    header = name .. "  {id:UI_RANK_TOP}"
  else
    header = name .. "  " .. nextRankText(collected, needed)
  end
end

function updateUI()
  _root.screenName.text = screenName
  _root.header.text = header
  _root.stats.text = table.concat(stats, "\n")
  showFacts()
  _root.back.visible = ready
end

function showFacts()
  firstFact = offsetWithin(firstFact, #facts)
  local page = pageOfOffset(firstFact, kFactsShown)
  local pages = pageTotal(#facts, kFactsShown)
  _root.facts.text = pageLines(facts, page, kFactsShown)
  _root.factsMore.visible = pages > 1
  _root.factsPage.text = pages > 1 and pageLabel(page, pages) or ""
end

local function action(name)
  post(string.format(
    '<Message type="StatsGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>' ..
    '</Message>', name))
end

_root.back.onRelease = function(self, mouse) action("backClicked") end
_root.options.onRelease = function(self, mouse) action("OptionsClicked") end
_root.factsMore.onRelease = function(self, mouse)
  firstFact = turnedOffset(firstFact, 1, #facts, kFactsShown, true)
  showFacts()
end
_root.factsMore.visible = false
escapeTo("back")
