-- The partner cards: one menu entry per species of the family, the chosen species' card with
-- its facts and pictures, and the ways back to the editor.
local pending = {}
species = {}
card = { name = "", locked = false, lockText = "", facts = {} }
local pendingFacts = {}
family = ""
tokens = 0
-- The listed species' indices, "0;2" for the first and third.
listed = ""

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

local function post(message, payload)
  ExternalInterface.call("sendGameMessage",
    '<Message type="' .. message .. '">' .. (payload or "") .. '</Message>')
end

function addAnimalMenuItem(thumbnail, name, index, locked, unused, price, new, unlockId)
  pending[#pending + 1] = { name = name or "", index = index or 0, locked = locked,
                            price = price or 0, new = new }
end

function addCardFact(label, text, picture, kind)
  pendingFacts[#pendingFacts + 1] = { label = label or "", text = text or "",
                                      picture = picture or "", kind = kind or 0 }
end

function loadCardDetail(name, index, count, locked, lockText, again)
  card = { name = name or "", locked = locked, lockText = lockText or "", facts = pendingFacts }
  pendingFacts = {}
  showCard()
end

function setAnimalLayoutData(id, icon, text)
  family = text or ""
end

function setTokenCount(count)
  tokens = count or 0
end

-- Kind 1 is the population with its distribution map, 2 the scale picture, 0 a fact.
function showCard()
  _root.cardName.text = card.name
  _root.cardState.text = card.locked and ("* " .. card.lockText) or ""
  local lines = {}
  for _, fact in ipairs(card.facts) do
    if fact.kind == 1 then
      lines[#lines + 1] = fact.label .. ": " .. fact.text .. " (" .. fact.picture .. ")"
    elseif fact.kind == 2 then
      lines[#lines + 1] = "(" .. fact.picture .. ")"
    else
      lines[#lines + 1] = fact.text
    end
  end
  _root.facts.text = table.concat(lines, "\n")
end

function updateUI()
  if #pending > 0 then
    species = pending
    pending = {}
  end
  local indices = {}
  for i, entry in ipairs(species) do
    indices[i] = tostring(entry.index)
  end
  listed = table.concat(indices, ";")
  for i = 1, 4 do
    local button = _root["species" .. i]
    local entry = species[i]
    button.visible = entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.name
      button.alpha = entry.locked and 0.5 or 1
    end
  end
  _root.family.text = family
  _root.tokens.text = tostring(tokens)
end

local function choose(i)
  local entry = species[i]
  if entry ~= nil then
    post("TerravueAnimalSpeciesSelected", string.format(
      '<Property name="TerravueAnimalSpecies" type="int" val="%d"/>', entry.index))
  end
end

for i = 1, 4 do
  _root["species" .. i].onRelease = function(self, mouse) choose(i) end
  _root["species" .. i].visible = false
end
_root.template.onRelease = function(self, mouse) post("TerravueTemplateIDSelected") end
_root.exit.onRelease = function(self, mouse) post("TerravueExit") end
