-- One family's hub: view its animals, its exhibit, a new animal, or the zoo. The sample's
-- families have no nursery, so the hub offers none.
exhibitName = ""
newDisabled = false
tokens = 0
rank = ""
rankNumber = 0
family = ""

local function action(name, extra)
  post(string.format(
    '<Message type="FamilyHubGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>%s' ..
    '</Message>', name, extra or ""))
end
function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(count)
  tokens = count or 0
end

-- The exhibit's rank progress, whose last entry is the rank's title.
function setUserRank(needed, collected, number, final, zero, title)
  rankNumber = number or 0
  rank = title or rank
end

function setKeeperRank(title)
  rank = title or ""
end

function setAnimalLayoutData(id, icon, text)
  family = text or ""
end

function setExhibitName(name)
  exhibitName = name or ""
end

function disableNewButton()
  newDisabled = true
end

function updateUI()
  _root.title.text = exhibitName
  _root.family.text = family
  -- Ranks without a title still have their number.
  local line = rankNumber > 0 and ("{id:UI_KEEPER_RANK} " .. tostring(rankNumber)) or ""
  if rank ~= "" then
    line = line ~= "" and (line .. " - " .. rank) or rank
  end
  _root.rank.text = line
  _root.tokens.text = "{id:UI_TOKENS} " .. tostring(tokens)
  _root.newAnimal.visible = not newDisabled
end

_root.view.onRelease = function(self, mouse) action("viewClicked") end
_root.exhibit.onRelease = function(self, mouse) action("exhibitClicked") end
_root.newAnimal.onRelease = function(self, mouse) action("newClicked") end
_root.zooMap.onRelease = function(self, mouse) action("zooMapClicked") end
