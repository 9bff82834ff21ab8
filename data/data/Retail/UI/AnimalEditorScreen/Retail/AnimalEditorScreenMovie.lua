-- The animal editor: categories on the left, a grid of eight rendered icons, the part's shape
-- and the animal's size sliders, its name, colours, traits, gender and age, and the actions.
-- The grid asks the game to render the icons it shows and draws them once they are ready.
local kCells = 8
local kColors = 6
local kPalette = 12
local kNameLimit = 20

categories = {}
pendingCategories = {}
grid = {}
pendingGrid = {}
gridKind = "part"
animalColors = {}
pendingAnimalColors = {}
palette = {}
pendingPalette = {}
selectedColor = 0
name = ""
hearts = 0
traits = { 0, 0, 0 }
female = false
baby = false
babyMode = false
noNameLimit = false
changed = false
isNew = false
exportShown = false
iconsWanted = false
overwriteAsked = false
morphPending = false
selectedCell = -1

local function post(xml)
  ExternalInterface.call("sendGameMessage", xml)
end

local function plain(kind)
  post('<Message type="' .. kind .. '"/>')
end

local function escape(text)
  text = string.gsub(text, "&", "&amp;")
  text = string.gsub(text, "<", "&lt;")
  text = string.gsub(text, ">", "&gt;")
  return (string.gsub(text, '"', "&quot;"))
end

local function withProperty(kind, key, propertyType, value)
  post('<Message type="' .. kind .. '"><Property name="' .. key .. '" type="' .. propertyType ..
    '" val="' .. escape(tostring(value)) .. '"/></Message>')
end

function initialize(wide, width, height)
  categories = {}
  pendingCategories = {}
  grid = {}
  pendingGrid = {}
  changed = false
end

function requestStop()
  ExternalInterface.call("closeMe")
end

-- What the game sends.
function addCategory(icon, category, displayName)
  pendingCategories[#pendingCategories + 1] = { key = category or "", label = displayName or "" }
end

local function addGridItem(kind, url, itemName, locked, lockText)
  if gridKind ~= kind then
    pendingGrid = {}
    gridKind = kind
  end
  pendingGrid[#pendingGrid + 1] = { url = url or "", key = itemName or "", locked = locked,
                                    lockText = lockText or "" }
end

function addPart(url, itemName, locked, lockText) addGridItem("part", url, itemName, locked, lockText) end
function addTexture(url, itemName, locked, lockText) addGridItem("texture", url, itemName, locked, lockText) end
function addPatternSet(url, textId, locked, lockText, new)
  addGridItem("pattern", url, textId, locked, lockText)
end

function setGridElementSelected(index) selectedCell = index end
function setHeartNumber(count) hearts = count or 0 end

function addAnimalColor(r, g, b)
  pendingAnimalColors[#pendingAnimalColors + 1] = { r or 0, g or 0, b or 0 }
end
function addPaletteColor(r, g, b)
  pendingPalette[#pendingPalette + 1] = { r or 0, g or 0, b or 0 }
end

function setSliderPosition(position)
  -- The shape slider when it is shown, else the size slider: the game sends one at a time.
  if _root.sliderContainer.visible and gridKind == "part" and morphPending then
    _root.morphKnob.x = 130 + (position or 0) * 244
    morphPending = false
  else
    _root.scaleKnob.x = 130 + (position or 0) * 244
  end
end

function showCommonUI(panel, visible)
  if panel == "sliderContainer" then
    _root.sliderContainer.visible = visible
    _root.morphTrack.visible = visible
    _root.morphKnob.visible = visible
    morphPending = visible
  end
end

function setAnimalName(text) name = text or "" _root.nameField.up.label.text = name end
function setHighlightedTraits(trust, needs, audio) traits = { trust or 0, needs or 0, audio or 0 } end
function setHighlightedGenderAge(isFemale, isBaby) female = isFemale baby = isBaby end
function setContext(context) end
function setBabyMode(flag) babyMode = flag end
function showExportResult(ok)
  _root.status.text = ok and "{id:UI_ED_EXPORTED}" or "{id:UI_ED_EXPORT_FAILED}"
end
function setAnimalChanged() changed = true end
function setNewAnimal() isNew = true end
function showExportButton() exportShown = true end
function ignoreCharLimit() noNameLimit = true end
-- A second press on export after the warning overwrites the earlier file.
function showExportOverwriteWarning()
  overwriteAsked = true
  _root.status.text = "{id:UI_ED_OVERWRITE}"
end

-- The grid's icons are drawn only once the game has rendered them.
function animalEditorIconsReady()
  for i = 0, kCells - 1 do
    local cell = _root["cell" .. i]
    local entry = grid[i + 1]
    if entry ~= nil then
      cell.up.icon:setBitmap(entry.url)
    end
  end
  iconsWanted = false
end

local function highlight(button, on)
  button.alpha = on and 1 or 0.55
end

function updateUI()
  if #pendingCategories > 0 then
    categories = pendingCategories
    pendingCategories = {}
  end
  if #pendingGrid > 0 then
    grid = pendingGrid
    pendingGrid = {}
    iconsWanted = true
  end
  if #pendingAnimalColors > 0 then
    animalColors = pendingAnimalColors
    pendingAnimalColors = {}
  end
  if #pendingPalette > 0 then
    palette = pendingPalette
    pendingPalette = {}
  end
  for i = 0, 5 do
    local button = _root["category" .. i]
    local entry = categories[i + 1]
    button.visible = entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.label
    end
  end
  for i = 0, kCells - 1 do
    local cell = _root["cell" .. i]
    local entry = grid[i + 1]
    cell.visible = entry ~= nil
    if entry ~= nil then
      cell.up.lock.visible = entry.locked
      highlight(cell, i == selectedCell)
    end
  end
  for i = 0, kColors - 1 do
    local swatch = _root["animalColor" .. i]
    local c = animalColors[i + 1]
    swatch.visible = c ~= nil
    if c ~= nil then
      swatch.colorTransform = { rMul = c[1], gMul = c[2], bMul = c[3] }
      highlight(swatch, i == selectedColor)
    end
  end
  for i = 0, kPalette - 1 do
    local swatch = _root["palette" .. i]
    local c = palette[i + 1]
    swatch.visible = c ~= nil
    if c ~= nil then
      swatch.colorTransform = { rMul = c[1], gMul = c[2], bMul = c[3] }
    end
  end
  for r, row in ipairs({ "trust", "needs", "voice" }) do
    for i = 0, 2 do
      highlight(_root[row .. i], traits[r] == i)
    end
  end
  highlight(_root.male, not female)
  highlight(_root.female, female)
  highlight(_root.adult, not baby)
  highlight(_root.baby, baby)
  _root.export.visible = exportShown
  _root.exportFolder.visible = exportShown
  _root.forget.visible = not isNew
  _root.hearts.text = tostring(hearts)
  if iconsWanted and #grid > 0 then
    local last = math.min(#grid, kCells) - 1
    post('<Message type="AnimalEditorPrepareIcons"><Property name="MinValueInt" type="int" val="0"/>' ..
      '<Property name="MaxValueInt" type="int" val="' .. last .. '"/></Message>')
  end
end

-- What the player does.
for i = 0, 5 do
  _root["category" .. i].onRelease = function(self, mouse)
    local entry = categories[i + 1]
    if entry ~= nil then
      withProperty("ChangeAnimalEditorCategory", "AnimalEditorCategory", "stringtoken", entry.key)
    end
  end
end

local kGridMessages = {
  part = { "ChangeAnimalEditorPart", "AnimalEditorPart", "stringtoken" },
  texture = { "ChangeAnimalEditorTexture", "AnimalEditorTexture", "stringtoken" },
}
for i = 0, kCells - 1 do
  _root["cell" .. i].visible = false
  _root["cell" .. i].onRelease = function(self, mouse)
    local entry = grid[i + 1]
    if entry == nil or entry.locked then
      _root.lockText.text = entry ~= nil and entry.lockText or ""
      return
    end
    selectedCell = i
    if gridKind == "pattern" then
      withProperty("ChangeAnimalEditorPatternSet", "AnimalEditorPatternSet", "int", i)
    else
      local m = kGridMessages[gridKind]
      withProperty(m[1], m[2], m[3], entry.key)
    end
    updateUI()
  end
end

_root.parts.onRelease = function(self, mouse) plain("AnimalEditorPartButtonPressed") end
_root.textures.onRelease = function(self, mouse) plain("AnimalEditorGetPartPatterns") end
_root.patterns.onRelease = function(self, mouse) plain("AnimalEditorGetPatternSets") end

local function sliderAt(track, knob, message)
  return function(self, index)
    local m = mouse(index or 0)
    if m == nil or m.stageX == nil then
      return
    end
    local position = (m.stageX - 130) / 256
    if position < 0 then position = 0 end
    if position > 1 then position = 1 end
    knob.x = 130 + position * 244
    post(string.format('<Message type="%s"><Property name="SliderPosition" type="float" ' ..
      'val="%.3f"/></Message>', message, position))
  end
end
_root.morphTrack.onRelease = sliderAt(_root.morphTrack, _root.morphKnob, "ChangePartSlider")
_root.morphKnob.onReleaseOutside = _root.morphTrack.onRelease
_root.scaleTrack.onRelease = sliderAt(_root.scaleTrack, _root.scaleKnob, "ChangeScaleSlider")
_root.scaleKnob.onReleaseOutside = _root.scaleTrack.onRelease

-- Typing edits the name while the pointer is over the field's row; Return sends it.
local function sendName()
  withProperty("ChangeAnimalEditorName", "UnicodeStringValue", "unicodestring", name)
end
_root.onChar = function(self, text, code)
  if code == 8 then
    name = string.sub(name, 1, -2)
  elseif code == 13 then
    sendName()
    return true
  elseif code >= 32 and (noNameLimit or string.len(name) < kNameLimit) then
    name = name .. text
  else
    return false
  end
  _root.nameField.up.label.text = name
  sendName()
  return true
end

_root.colors.onRelease = function(self, mouse) plain("AnimalEditorColorPickerSelected") end
_root.resetColor.onRelease = function(self, mouse)
  withProperty("AnimalEditorReset", "UIAction", "stringtoken", "Color")
end
for i = 0, kColors - 1 do
  _root["animalColor" .. i].visible = false
  _root["animalColor" .. i].onRelease = function(self, mouse)
    selectedColor = i
    updateUI()
  end
end
for i = 0, kPalette - 1 do
  _root["palette" .. i].visible = false
  _root["palette" .. i].onRelease = function(self, mouse)
    local c = palette[i + 1]
    if c == nil then
      return
    end
    post(string.format('<Message type="GUIChangeColor">' ..
      '<Property name="GUIButtonIndex" type="int" val="%d"/>' ..
      '<Property name="AnimalEditorColorRed" type="float" val="%.4f"/>' ..
      '<Property name="AnimalEditorColorGreen" type="float" val="%.4f"/>' ..
      '<Property name="AnimalEditorColorBlue" type="float" val="%.4f"/></Message>',
      selectedColor, c[1], c[2], c[3]))
    animalColors[selectedColor + 1] = c
    updateUI()
  end
end

local kTraits = {
  trust = { "AnimalEditorLowTrustTraitSelected", "AnimalEditorMediumTrustTraitSelected",
            "AnimalEditorHighTrustTraitSelected" },
  needs = { "AnimalEditorPlayfulTraitSelected", "AnimalEditorGreedyTraitSelected",
            "AnimalEditorSleepyTraitSelected" },
  voice = { "AnimalEditorLowVoiceTraitSelected", "AnimalEditorEvenVoiceTraitSelected",
            "AnimalEditorHighVoiceTraitSelected" },
}
for r, row in ipairs({ "trust", "needs", "voice" }) do
  for i = 0, 2 do
    _root[row .. i].onRelease = function(self, mouse)
      traits[r] = i
      plain(kTraits[row][i + 1])
      updateUI()
    end
  end
end

local function state(kind, key, value)
  return function(self, mouse)
    withProperty(kind, key, "int", value)
    plain("AnimalEditorContextChange")
  end
end
_root.male.onRelease = state("AnimalEditorGenderStateChange", "EditorGenderState", 0)
_root.female.onRelease = state("AnimalEditorGenderStateChange", "EditorGenderState", 1)
_root.adult.onRelease = state("AnimalEditorAgeStateChange", "EditorAgeState", 0)
_root.baby.onRelease = state("AnimalEditorAgeStateChange", "EditorAgeState", 1)

_root.randomize.onRelease = function(self, mouse) plain("AnimalEditorRandomizeAnimal") end
_root.resetMorph.onRelease = function(self, mouse)
  withProperty("AnimalEditorReset", "UIAction", "stringtoken", "Morph")
end
_root.resetTexture.onRelease = function(self, mouse)
  withProperty("AnimalEditorReset", "UIAction", "stringtoken", "Texture")
end
_root.template.onRelease = function(self, mouse)
  withProperty("AnimalEditorGuiAction", "UIAction", "stringtoken", "AnimalTemplatesSelected")
end
_root.info.onRelease = function(self, mouse) plain("DisplayAnimalInfoScreen") end
_root.save.onRelease = function(self, mouse)
  plain("SaveAnimalInEditor")
  changed = false
  _root.status.text = "{id:UI_ED_SAVED}"
end
_root.export.onRelease = function(self, mouse)
  local action = overwriteAsked and "ForceExport" or "Export"
  overwriteAsked = false
  withProperty("AnimalEditorGuiAction", "UIAction", "stringtoken", action)
end
_root.exportFolder.onRelease = function(self, mouse)
  withProperty("AnimalEditorGuiAction", "UIAction", "stringtoken", "ShowExportFolder")
end
_root.forget.onRelease = function(self, mouse)
  withProperty("AnimalEditorGuiAction", "UIAction", "stringtoken", "Remove")
end
_root.exit.onRelease = function(self, mouse) plain("ExitedAnimalEditor") end

_root.sliderContainer.visible = false
_root.morphTrack.visible = false
_root.morphKnob.visible = false
