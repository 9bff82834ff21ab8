-- The zoo hub: the park's name, its animal families four to a page and, back from a family or
-- from play, the awards, photographs, statistics and tutorial (the first visit's state leads
-- only into a family). A family chosen shows its reward; dismissing it enters the family.
-- Clicking the name lets the player type a new one: Return or choosing a family keeps it,
-- Escape drops it.
local kPageSize = 4
-- The longest name the save keeps, in characters.
local kNameLimit = 32

families = {}
page = 0
context = 1
zooName = ""
reward = nil
tokens = nil
editing = false
draft = ""

local function action(name, extra)
  post(string.format(
    '<Message type="ZooHubGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', name, extra or ""))
end

function initialize(wide, width, height)
  editing = false
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(count, second)
  tokens = count or 0
end

function setUserRank(...)
end

function setKeeperRank(...)
end

function setAnimalLayoutData(...)
end

function setContext(value)
  context = value or 1
  families = {}
  page = 0
  reward = nil
  tokens = nil
end

function addFamilyItem(id, display, locked, cost, a, b, icon, group, rewardText)
  families[#families + 1] = { id = id, display = display, locked = locked, cost = cost }
end

function setZooData(name, slot)
  zooName = name or ""
end

function setRewardData(text)
  reward = text or ""
  updateUI()
end

local function pageCount()
  return pageTotal(#families, kPageSize)
end

local function showName()
  if editing then
    _root.nameField.up.label.text = draft .. "_"
  else
    _root.nameField.up.label.text = zooName
  end
end

function updateUI()
  if page >= pageCount() then
    page = pageCount() - 1
  end
  showName()
  local showing = reward ~= nil
  for i = 0, kPageSize - 1 do
    local button = _root["family" .. i]
    local family = families[page * kPageSize + i + 1]
    button.visible = family ~= nil and not showing
    if family ~= nil then
      local label = family.display
      if family.locked then
        label = label .. " (" .. family.cost .. ")"
      end
      button.up.label.text = label
    end
  end
  local paged = pageCount() > 1 and not showing
  _root.familyPrev.visible = paged
  _root.familyNext.visible = paged
  _root.familyPage.visible = paged
  _root.familyPage.text = pageLabel(page + 1, pageCount())
  _root.tokens.visible = tokens ~= nil
  _root.tokens.text = "{id:UI_ZOOHUB_TOKENS} " .. tostring(tokens or 0)
  _root.rewardShade.visible = showing
  _root.rewardText.visible = showing
  _root.rewardText.text = reward or ""
  _root.dismiss.visible = showing
  -- The first visit leads only into a family: its state has no way to the other screens.
  for _, name in ipairs({ "awards", "photos", "stats", "tutorial" }) do
    _root[name].visible = context == 1 and not showing
  end
end

local keepName
for i = 0, kPageSize - 1 do
  _root["family" .. i].onRelease = function(self, mouse)
    local family = families[page * kPageSize + i + 1]
    if family ~= nil then
      -- A name still being typed is the player's choice too: choosing a family keeps it.
      if editing then
        keepName()
      end
      action("AnimalFamilySelected", string.format(
        '<Property name="AnimalFamily" type="stringtoken" val="%s"/>', escapeXml(family.id)))
    end
  end
end
-- The arrows go round from the last page to the first.
local function turn(step)
  page = turnedPage(page + 1, step, pageCount(), true) - 1
  updateUI()
end
_root.familyPrev.onRelease = function(self, mouse) turn(-1) end
_root.familyNext.onRelease = function(self, mouse) turn(1) end
_root.dismiss.onRelease = function(self, mouse)
  reward = nil
  action("RewardDismissed")
end
_root.back.onRelease = function(self, mouse) action("backClicked") end
_root.awards.onRelease = function(self, mouse) action("awardsClicked") end
_root.photos.onRelease = function(self, mouse) action("photosClicked") end
_root.stats.onRelease = function(self, mouse) action("statsClicked") end
_root.tutorial.onRelease = function(self, mouse) action("tutorialClicked") end

-- The name's field: a click starts typing from the name shown (the default name, a text id,
-- starts from nothing).
_root.nameField.onRelease = function(self, mouse)
  if editing then
    return
  end
  editing = true
  draft = zooName
  if string.sub(draft, 1, 4) == "{id:" or utf8.len(draft) == nil then
    draft = ""
  end
  showName()
end

keepName = function()
  editing = false
  -- A park keeps a name: an emptied field leaves the old one.
  if draft ~= "" then
    zooName = draft
    action("ZooNameChanged", string.format(
      '<Property name="ZooName" type="unicodestring" val="%s"/>', escapeXml(draft)))
  end
  showName()
end

function onChar(text, code)
  if not editing then
    return false
  end
  if code == 13 then
    keepName()
  elseif code == 27 then
    editing = false
    showName()
  else
    local typed = typedText(draft, text, code, kNameLimit)
    if typed ~= nil then
      draft = typed
      showName()
    end
  end
  return true
end

updateUI()
-- Over a family's reward Escape is its dismissal, as the button is: the way back would leave
-- the hub, and on a first visit the park with it.
escapeTo("dismiss", "back")
-- While the field takes typing, Escape is its own: it drops what was typed.
function onKeyDown(code, text, modifiers)
  return escapeKeyUnlessTyping(code, editing)
end
