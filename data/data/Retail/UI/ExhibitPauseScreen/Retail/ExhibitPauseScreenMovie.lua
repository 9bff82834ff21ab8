-- The exhibit's pause menu: the game adds its six buttons in order, each with the game message it
-- sends; a locked button is greyed and does nothing, a restricted one is marked. Two more leave
-- the exhibit for its exhibit hub or for the tutorial hub. Resume closes the menu, which lets
-- the game run again.
local pending = {}
local pendingCards = {}
buttons = {}
-- The exhibit's animal slots, one card each: the animal's name and hearts, or the empty
-- slot's caption.
cards = {}
CARDS = 4
cardPage = 1
exhibitName = ""
rank = ""
tokens = 0
slots = 0

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function addMenuButton(label, action, unlocked, icon, restricted)
  pending[#pending + 1] = { label = label or "", action = action or "", unlocked = unlocked,
                            icon = icon or "", restricted = restricted }
end

function setAnimalLayoutData(family, icon, text)
  exhibitName = text or ""
end

-- The keeper's rank in this exhibit: its title and the hearts towards the next.
function setUserRank(needed, collected, number, final, zero, title)
  local text = title or ""
  if not final then
    text = (text ~= "" and text .. "  " or "") .. nextRankText(collected, needed)
  end
  rank = text
end

function setTokenCount(count)
  tokens = count or 0
end

function addExhibitAnimal(thumbnail, name, hearts, guid, star)
  slots = slots + 1
  -- Name and hearts on lines of their own: a long name beside its hearts ran into the next
  -- card.
  local text = (name or "") .. "\n" .. tostring(hearts or 0) .. " {id:UI_HEARTS}"
  if star then
    text = text .. " *"
  end
  pendingCards[#pendingCards + 1] = text
end

function addEmptySlot(caption, icon, checker, locked, info, slotId)
  slots = slots + 1
  pendingCards[#pendingCards + 1] = caption or ""
end

local function cardPages()
  return pageTotal(#cards, CARDS)
end

-- The slot cards a page at a time: an exhibit may hold more animals than a row shows.
local function drawCards()
  local first = (cardPage - 1) * CARDS
  for i = 1, CARDS do
    local card = _root["card" .. i]
    card.visible = cards[first + i] ~= nil
    card.text = cards[first + i] or ""
  end
  local paged = #cards > CARDS
  _root.cardsPrevious.visible = paged
  _root.cardsNext.visible = paged
  _root.cardsPage.text = paged and pageLabel(cardPage, cardPages()) or ""
end

local function turnCards(step)
  cardPage = turnedPage(cardPage, step, cardPages(), true)
  drawCards()
end

function updateUI()
  buttons = pending
  pending = {}
  cards = pendingCards
  pendingCards = {}
  cardPage = 1
  drawCards()
  for i = 1, 6 do
    local button = _root["button" .. i]
    local entry = buttons[i]
    button.visible = entry ~= nil
    if entry ~= nil then
      local text = entry.label
      if entry.restricted then
        text = text .. " *"
      end
      button.up.label.text = text
      button.alpha = entry.unlocked and 1 or 0.4
    end
  end
  _root.exhibit.text = exhibitName
  _root.rank.text = rank
  _root.tokens.text = "{id:UI_TOKENS} " .. tostring(tokens)
end

local function choose(index)
  local entry = buttons[index]
  if entry == nil or not entry.unlocked or entry.action == "" then
    return
  end
  -- An action with a map payload ("ShowExhibitAchievements") gets an empty one.
  post('<Message type="' .. entry.action .. '"/>')
end

for i = 1, 6 do
  _root["button" .. i].onRelease = function(self, mouse) choose(i) end
  _root["button" .. i].visible = false
end
_root.exhibitHub.onRelease = function(self, mouse)
  post('<Message type="ExitFromExhibit"/>')
end
_root.tutorial.onRelease = function(self, mouse)
  post('<Message type="ExitToTutorialHub"/>')
end
_root.cardsPrevious.onRelease = function(self, mouse) turnCards(-1) end
_root.cardsNext.onRelease = function(self, mouse) turnCards(1) end
_root.resume.onRelease = function(self, mouse) ExternalInterface.call("sendCloseMeRequest") end
escapeTo("resume")
