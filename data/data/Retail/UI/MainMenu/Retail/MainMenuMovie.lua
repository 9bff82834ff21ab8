-- The main menu: a button per park slot, delete, web page and quit. Choices go back to the
-- game as "MainMenuGUIAction" messages (quit as "ExitApp"). Delete only asks: the game shows
-- the question and fills the menu again once a park is gone.
slots = {}
current = 0
firstTime = false

local function action(name, slot)
  post(string.format(
    '<Message type="MainMenuGUIAction"><Property name="UIAction" type="stringtoken" val="%s"/>' ..
    '<Property name="IntValue" type="int" val="%d"/></Message>', name, slot))
end

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function resetZooData()
  slots = {}
end

function setFirstTime()
  firstTime = true
end

-- The buttons under the park's stand in one column, the hidden ones leaving no gap.
local COLUMN = { "delete", "web", "credits", "quit" }
local COLUMN_TOP = 200
local COLUMN_STEP = 60

local function layOut()
  local y = COLUMN_TOP
  for _, name in ipairs(COLUMN) do
    local button = _root[name]
    if button.visible then
      button.y = y
      y = y + COLUMN_STEP
    end
  end
end

-- The game says whether it has a web page to open; without one the button is not offered.
webAvailable = true

function setWebAvailable(available)
  webAvailable = available
  if not available then
    _root.web.visible = false
    layOut()
  end
end

function showPCButtons()
  _root.web.visible = webAvailable
  _root.quit.visible = true
  layOut()
end

function showSlotContent(index, name, unused, hasData)
  slots[index] = { name = name, hasData = hasData }
end

function setInitialZoo(index)
  current = index
end

function updateUI()
  local slot = slots[0]
  local saved = slot ~= nil and slot.hasData
  -- An empty slot offers a new park, whatever it was called before it was deleted. A saved
  -- one says what the button does, and names the park beneath.
  if saved and slot.name ~= "" then
    _root.slot0.up.label.text = "{id:UI_MAINMENU_CONTINUE}"
    _root.slot0.up.label.y = 4
    _root.slot0.up.park.text = slot.name
  else
    _root.slot0.up.label.text = "{id:UI_MAINMENU_NEWZOO}"
    _root.slot0.up.label.y = 12
    _root.slot0.up.park.text = ""
  end
  _root.delete.visible = saved
  layOut()
end

_root.slot0.onRelease = function(self, mouse) action("ZooSelected", 0) end
_root.delete.onRelease = function(self, mouse) action("ZooDeleted", current) end
_root.web.onRelease = function(self, mouse) action("WebClicked", current) end
_root.credits.onRelease = function(self, mouse)
  post('<Message type="ShowCredits"/>')
end
_root.quit.onRelease = function(self, mouse)
  post('<Message type="ExitApp"/>')
end
layOut()
