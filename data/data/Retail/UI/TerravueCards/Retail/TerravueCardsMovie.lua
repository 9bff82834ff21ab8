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
-- Four species show at a time; the arrows under them turn the pages.
firstSpecies = 0
local kSpeciesShown = 4

-- While the cards show, a drag over the pen's animal beside them turns it: the game hears when
-- that starts and when it ends, once each however often the cards are opened.
turntable = false

function initialize(wide, width, height)
  if not turntable then
    turntable = true
    post('<Message type="ActivateTurntableTerravue"/>')
  end
end

function requestStop()
  if turntable then
    turntable = false
    post('<Message type="DeactivateTurntable"/>')
  end
  ExternalInterface.call("closeMe")
end

local function postMessage(message, payload)
  post('<Message type="' .. message .. '">' .. (payload or "") .. '</Message>')
end

function addAnimalMenuItem(thumbnail, name, index, locked, unused, price, new, unlockId)
  pending[#pending + 1] = { name = name or "", index = index or 0, locked = locked,
                            price = price or 0, new = new, thumb = thumbnail or "" }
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
  local pictures = { distribution = "", scale = "" }
  -- A species without a population or a fact leaves its line out, not a bare label.
  for _, fact in ipairs(card.facts) do
    if fact.kind == 1 then
      if fact.text ~= "" then
        lines[#lines + 1] = fact.label .. ": " .. fact.text
      end
      pictures.distribution = fact.picture
    elseif fact.kind == 2 then
      pictures.scale = fact.picture
    elseif fact.text ~= "" then
      lines[#lines + 1] = fact.text
    end
  end
  _root.facts.text = table.concat(lines, "\n")
  for name, picture in pairs(pictures) do
    _root[name].visible = picture ~= ""
    if picture ~= "" then
      _root[name]:setBitmap(picture)
    end
  end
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
  firstSpecies = offsetWithin(firstSpecies, #species)
  -- The marks beside the names are told below the list, those the list shows only.
  local anyNew, anyLocked = false, false
  for i = 1, kSpeciesShown do
    local button = _root["species" .. i]
    local entry = species[firstSpecies + i]
    button.visible = entry ~= nil
    if entry ~= nil then
      -- A locked species shows its price, a new one its mark.
      local label = entry.name
      if entry.locked then
        label = label .. " (" .. tostring(entry.price) .. ")"
      end
      if entry.new then
        label = label .. " !"
      end
      anyNew = anyNew or entry.new
      anyLocked = anyLocked or entry.locked
      button.up.label.text = label
      button.alpha = entry.locked and 0.5 or 1
      button.up.thumb.visible = entry.thumb ~= ""
      if entry.thumb ~= "" then
        button.up.thumb:setBitmap(entry.thumb)
      end
    end
  end
  local pages = pageTotal(#species, kSpeciesShown)
  local legend = {}
  if anyNew then
    legend[#legend + 1] = "{id:UI_GALLERY_MARK_NEW}"
  end
  if anyLocked then
    legend[#legend + 1] = "{id:UI_CARDS_MARK_PRICE}"
  end
  _root.legend.text = table.concat(legend, "  ")
  _root.speciesPrev.visible = pages > 1
  _root.speciesNext.visible = pages > 1
  _root.speciesPage.text = pages > 1 and
    pageLabel(pageOfOffset(firstSpecies, kSpeciesShown), pages) or ""
  _root.family.text = family
  _root.tokens.text = "{id:UI_TOKENS} " .. tostring(tokens)
end

local function turn(step)
  firstSpecies = turnedOffset(firstSpecies, step, #species, kSpeciesShown, true)
  updateUI()
end

-- Choosing a locked species buys it when the tokens cover it: the family's list is asked for
-- again, so that its marks and the balance show the purchase.
local function choose(i)
  local entry = species[firstSpecies + i]
  if entry ~= nil then
    postMessage("TerravueAnimalSpeciesSelected", string.format(
      '<Property name="TerravueAnimalSpecies" type="int" val="%d"/>', entry.index))
    if entry.locked then
      postMessage("TerravueAnimalFamilySelected")
    end
  end
end

for i = 1, kSpeciesShown do
  _root["species" .. i].onRelease = function(self, mouse) choose(i) end
  _root["species" .. i].visible = false
end
_root.speciesPrev.onRelease = function(self, mouse) turn(-1) end
_root.speciesNext.onRelease = function(self, mouse) turn(1) end
_root.speciesPrev.visible = false
_root.speciesNext.visible = false
_root.template.onRelease = function(self, mouse) postMessage("TerravueTemplateIDSelected") end
_root.exit.onRelease = function(self, mouse) postMessage("TerravueExit") end
escapeTo("exit")
