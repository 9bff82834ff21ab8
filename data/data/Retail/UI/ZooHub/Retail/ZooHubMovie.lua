-- The zoo hub: up to four animal families and, back from a family, the statistics (the sample's
-- zoo keeps awards, photos and the tutorial in the park's pause menu). A family chosen shows its
-- reward; dismissing it enters the family.
families = {}
context = 1
zooName = ""
reward = nil

local function action(name, extra)
  ExternalInterface.call("sendGameMessage", string.format(
    '<Message type="ZooHubGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', name, extra or ""))
end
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

function setAnimalLayoutData(...)
end

function setContext(value)
  context = value or 1
  families = {}
  reward = nil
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

function updateUI()
  _root.zooName.text = zooName
  for i = 0, 3 do
    local button = _root["family" .. i]
    local family = families[i + 1]
    button.visible = family ~= nil and reward == nil
    if family ~= nil then
      local label = family.display
      if family.locked then
        label = label .. " (" .. family.cost .. ")"
      end
      button.up.label.text = label
    end
  end
  local showing = reward ~= nil
  _root.rewardShade.visible = showing
  _root.rewardText.visible = showing
  _root.rewardText.text = reward or ""
  _root.dismiss.visible = showing
  -- The first visit leads only into a family: its state has no way to the statistics.
  _root.stats.visible = context == 1 and not showing
end

for i = 0, 3 do
  _root["family" .. i].onRelease = function(self, mouse)
    local family = families[i + 1]
    if family ~= nil then
      action("AnimalFamilySelected", string.format(
        '<Property name="AnimalFamily" type="stringtoken" val="%s"/>', family.id))
    end
  end
end
_root.dismiss.onRelease = function(self, mouse)
  reward = nil
  action("RewardDismissed")
end
_root.back.onRelease = function(self, mouse) action("backClicked") end
_root.stats.onRelease = function(self, mouse) action("statsClicked") end

updateUI()
