-- The animal editor: categories on the left, a grid of eight rendered icons, the part's shape
-- and the animal's size sliders, its name, colours, traits, gender and age, and the actions.
-- The grid asks the game to render the icons it shows and draws them once they are ready.
-- Each list shows a page at a time, its arrows turning the pages. Opening asks the game for the
-- animal's name and size, which also starts the animal's looks per gender and age afresh.
-- Leaving with changes not saved warns first; Done again leaves.
local kCategories = 6
local kCells = 8
local kColors = 6
local kPalette = 12
-- In characters.
local kNameLimit = 20
-- The sliders' tracks: where they start on the stage and how wide they are, and the knob's width.
local kTrackX = 10
local kTrackWidth = 110
local kKnobWidth = 10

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
leaveAsked = false
-- Whether the game was told the turntable is on (it is told once, and told when it goes).
turntable = false
editingName = false
nameUntyped = false
-- The panel open beside the animal: "grid" (parts, patterns or pattern sets) or "colors". One
-- at a time; the grid's message goes with the grid.
panel = "grid"
-- Whether the game asked for the shape slider (the part shown has a shape to weigh).
shapeWanted = false
-- The first item each list shows.
categoryFirst = 0
gridFirst = 0
colorFirst = 0
paletteFirst = 0

local function plain(kind)
  post('<Message type="' .. kind .. '"/>')
end

local function withProperty(kind, key, propertyType, value)
  post('<Message type="' .. kind .. '"><Property name="' .. key .. '" type="' .. propertyType ..
    '" val="' .. escapeXml(value) .. '"/></Message>')
end

function initialize(wide, width, height)
  categories = {}
  pendingCategories = {}
  grid = {}
  pendingGrid = {}
  changed = false
  leaveAsked = false
  editingName = false
  panel = "grid"
  shapeWanted = false
  _root.lockText.text = ""
  _root.confirmRemove.visible = false
  categoryFirst = 0
  gridFirst = 0
  colorFirst = 0
  paletteFirst = 0
  _root.status.text = ""
  plain("AnimalEditorGetSliderPosition")
  -- While the editor shows, a drag over the animal turns it: the game hears when that starts
  -- and when it ends, once each however often the editor is opened.
  if not turntable then
    turntable = true
    post('<Message type="ActivateTurntableAnimalEditor"/>')
  end
end

function requestStop()
  if turntable then
    turntable = false
    post('<Message type="DeactivateTurntable"/>')
  end
  ExternalInterface.call("closeMe")
end

-- What the game sends.
function addCategory(icon, category, displayName)
  pendingCategories[#pendingCategories + 1] = { key = category or "", label = displayName or "" }
end

local function addGridItem(kind, url, itemName, locked, lockText, new)
  if gridKind ~= kind then
    pendingGrid = {}
    gridKind = kind
  end
  pendingGrid[#pendingGrid + 1] = { url = url or "", key = itemName or "", locked = locked,
                                    lockText = lockText or "", new = new == true }
end

function addPart(url, itemName, locked, lockText) addGridItem("part", url, itemName, locked, lockText) end
function addTexture(url, itemName, locked, lockText) addGridItem("texture", url, itemName, locked, lockText) end
function addPatternSet(url, textId, locked, lockText, new)
  addGridItem("pattern", url, textId, locked, lockText, new)
end

function setGridElementSelected(index) selectedCell = index end
-- The family has no pattern sets: the grid shows none rather than the icons of the list before.
function showNoPatternSets()
  grid = {}
  pendingGrid = {}
  gridKind = "pattern"
  selectedCell = -1
  panel = "grid"
  _root.lockText.text = "{id:UI_ED_NO_SETS}"
  updateUI()
end
function setHeartNumber(count) hearts = count or 0 end

function addAnimalColor(r, g, b)
  pendingAnimalColors[#pendingAnimalColors + 1] = { r or 0, g or 0, b or 0 }
end
function addPaletteColor(r, g, b)
  pendingPalette[#pendingPalette + 1] = { r or 0, g or 0, b or 0 }
end

function setSliderPosition(position)
  -- The shape slider when it is shown, else the size slider: the game sends one at a time.
  local x = kTrackX + (position or 0) * (kTrackWidth - kKnobWidth)
  if shapeWanted and gridKind == "part" and morphPending then
    _root.morphKnob.x = x
    morphPending = false
  else
    _root.scaleKnob.x = x
  end
end

-- The shape slider belongs to the parts' grid: shown with it, when the part has a shape.
function showShapeSlider()
  local shown = shapeWanted and panel == "grid" and gridKind == "part"
  _root.sliderContainer.visible = shown
  _root.morphTrack.visible = shown
  _root.morphKnob.visible = shown
end

function showCommonUI(panel, visible)
  if panel == "sliderContainer" then
    shapeWanted = visible
    morphPending = visible
    showShapeSlider()
  end
end

-- untyped: the name is the family's, given to a new animal, which the player has not typed.
function setAnimalName(text, untyped)
  -- While the player types, the game's answer is what was typed: the field stays as it is.
  if editingName then
    return
  end
  name = text or ""
  nameUntyped = untyped == true
  _root.nameField.up.label.text = name
end
function setHighlightedTraits(trust, needs, audio) traits = { trust or 0, needs or 0, audio or 0 } end
function setHighlightedGenderAge(isFemale, isBaby) female = isFemale baby = isBaby end
-- The editor's main panel, as the game opens it: no message of an earlier visit stays.
function setContext(context)
  _root.status.text = ""
  _root.lockText.text = ""
end
function setBabyMode(flag) babyMode = flag end
function showExportResult(ok)
  _root.status.text = ok and "{id:UI_ED_EXPORTED}" or "{id:UI_ED_EXPORT_FAILED}"
end
-- Saved or not is one state, shown at the top and, once saved, at the bottom.
function setAnimalChanged()
  changed = true
  _root.unsaved.visible = true
  if _root.status.text == "{id:UI_ED_SAVED}" then
    _root.status.text = ""
  end
end
function setNewAnimal() isNew = true end
function showExportButton() exportShown = true end
function ignoreCharLimit() noNameLimit = true end
-- A second press on export after the warning overwrites the earlier file.
function showExportOverwriteWarning()
  overwriteAsked = true
  _root.status.text = "{id:UI_ED_OVERWRITE}"
end

-- The grid's icons are drawn only once the game has rendered them. Every grid the game sends
-- has pictures of its own under the same addresses (a part's icon, then a texture's, at the
-- same place): each grid's addresses carry its number, so that no picture of an earlier grid
-- is drawn again.
gridNumber = 0
-- The icons are pictures of the animal in its colours: a colour changed draws them afresh,
-- under new addresses.
function recolourIcons()
  if #grid > 0 then
    gridNumber = gridNumber + 1
    iconsWanted = true
  end
end
function animalEditorIconsReady()
  for i = 0, kCells - 1 do
    local cell = _root["cell" .. i]
    local entry = grid[gridFirst + i + 1]
    if entry ~= nil then
      cell.up.icon:setBitmap(entry.url .. "/" .. gridNumber)
    end
  end
  iconsWanted = false
end

-- A page's first item: the one given, kept inside the list and on a page boundary.
local function pageStart(first, count, size)
  if count <= size or first < 0 then
    return 0
  end
  if first >= count then
    first = count - 1
  end
  return pageStartOf(first, size)
end

-- The arrows and the page number of a list.
local function showPages(prefix, first, count, size)
  local paged = count > size
  _root[prefix .. "Prev"].visible = paged
  _root[prefix .. "Next"].visible = paged
  _root[prefix .. "Page"].visible = paged
  _root[prefix .. "Page"].text = pageLabel(pageOfOffset(first, size), pageTotal(count, size))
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
    panel = "grid"
    _root.lockText.text = ""
    gridNumber = gridNumber + 1
    iconsWanted = true
    -- A new grid opens on the page of its selected item.
    gridFirst = pageStart(selectedCell, #grid, kCells)
  end
  if #pendingAnimalColors > 0 then
    animalColors = pendingAnimalColors
    pendingAnimalColors = {}
    recolourIcons()
  end
  if #pendingPalette > 0 then
    palette = pendingPalette
    pendingPalette = {}
  end
  categoryFirst = pageStart(categoryFirst, #categories, kCategories)
  gridFirst = pageStart(gridFirst, #grid, kCells)
  colorFirst = pageStart(colorFirst, #animalColors, kColors)
  paletteFirst = pageStart(paletteFirst, #palette, kPalette)
  for i = 0, kCategories - 1 do
    local button = _root["category" .. i]
    local entry = categories[categoryFirst + i + 1]
    button.visible = entry ~= nil
    if entry ~= nil then
      button.up.label.text = entry.label
    end
  end
  showPages("category", categoryFirst, #categories, kCategories)
  -- An icon is a picture of the animal and is shown in full, like a swatch; the chosen one
  -- is marked under it.
  local gridOpen = panel == "grid"
  local colorsOpen = panel == "colors"
  _root.cellMark.visible = false
  _root.lockText.visible = gridOpen
  for i = 0, kCells - 1 do
    local cell = _root["cell" .. i]
    local entry = grid[gridFirst + i + 1]
    cell.visible = gridOpen and entry ~= nil
    if cell.visible then
      cell.up.lock.visible = entry.locked
      -- A pattern set the player has not seen yet says so.
      cell.up.label.text = entry.new and "{id:UI_ED_NEW}" or ""
      if gridFirst + i == selectedCell then
        _root.cellMark.x = cell.x
        _root.cellMark.y = cell.y + 61
        _root.cellMark.visible = true
      end
    end
  end
  showPages("grid", gridFirst, gridOpen and #grid or 0, kCells)
  showShapeSlider()
  -- A swatch shows its colour in full (dimmed, it would mix with what lies behind the movie);
  -- the chosen one is marked under it.
  _root.colorMark.visible = false
  for i = 0, kColors - 1 do
    local swatch = _root["animalColor" .. i]
    local c = animalColors[colorFirst + i + 1]
    swatch.visible = colorsOpen and c ~= nil
    if c ~= nil then
      swatch.colorTransform = { rMul = c[1], gMul = c[2], bMul = c[3] }
      if colorsOpen and colorFirst + i == selectedColor then
        _root.colorMark.x = swatch.x
        _root.colorMark.visible = true
      end
    end
  end
  showPages("color", colorFirst, colorsOpen and #animalColors or 0, kColors)
  for i = 0, kPalette - 1 do
    local swatch = _root["palette" .. i]
    local c = palette[paletteFirst + i + 1]
    swatch.visible = colorsOpen and c ~= nil
    if c ~= nil then
      swatch.colorTransform = { rMul = c[1], gMul = c[2], bMul = c[3] }
    end
  end
  showPages("palette", paletteFirst, colorsOpen and #palette or 0, kPalette)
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
  _root.hearts.text = tostring(hearts) .. " {id:UI_HEARTS}"
  _root.unsaved.visible = changed
  -- Only the page shown is rendered.
  if iconsWanted and #grid > 0 then
    local last = math.min(#grid, gridFirst + kCells) - 1
    post('<Message type="AnimalEditorPrepareIcons"><Property name="MinValueInt" type="int" val="' ..
      gridFirst .. '"/><Property name="MaxValueInt" type="int" val="' .. last .. '"/></Message>')
  end
end

-- The arrows of a list: the page before or after, round from the last to the first.
local function pager(prefix, size, count, get, set, turned)
  local function turn(step)
    return function(self, mouse)
      local n = count()
      if n <= size then
        return
      end
      set(turnedOffset(get(), step, n, size, true))
      if turned ~= nil then
        turned()
      end
      updateUI()
    end
  end
  _root[prefix .. "Prev"].onRelease = turn(-1)
  _root[prefix .. "Next"].onRelease = turn(1)
end
pager("category", kCategories, function() return #categories end,
  function() return categoryFirst end, function(v) categoryFirst = v end)
pager("grid", kCells, function() return #grid end,
  function() return gridFirst end, function(v) gridFirst = v end,
  function() iconsWanted = true end)
pager("color", kColors, function() return #animalColors end,
  function() return colorFirst end, function(v) colorFirst = v end)
pager("palette", kPalette, function() return #palette end,
  function() return paletteFirst end, function(v) paletteFirst = v end)

-- What the player does.
for i = 0, kCategories - 1 do
  _root["category" .. i].onRelease = function(self, mouse)
    local entry = categories[categoryFirst + i + 1]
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
    local index = gridFirst + i
    local entry = grid[index + 1]
    if entry == nil or entry.locked then
      _root.lockText.text = entry ~= nil and entry.lockText or ""
      return
    end
    selectedCell = index
    if gridKind == "pattern" then
      withProperty("ChangeAnimalEditorPatternSet", "AnimalEditorPatternSet", "int", index)
    else
      local m = kGridMessages[gridKind]
      withProperty(m[1], m[2], m[3], entry.key)
    end
    updateUI()
  end
end

-- Parts and Patterns leave the pattern sets: their grid goes, and with it what it said.
local function openGrid(leavesSets)
  panel = "grid"
  if leavesSets and gridKind == "pattern" then
    grid = {}
    selectedCell = -1
    _root.lockText.text = ""
  end
  updateUI()
end
_root.parts.onRelease = function(self, mouse)
  openGrid(true)
  plain("AnimalEditorPartButtonPressed")
end
_root.textures.onRelease = function(self, mouse)
  openGrid(true)
  plain("AnimalEditorGetPartPatterns")
end
_root.patterns.onRelease = function(self, mouse)
  openGrid(false)
  plain("AnimalEditorGetPatternSets")
end

local function sliderAt(track, knob, message)
  return function(self, index)
    local m = mouse(index or 0)
    if m == nil or m.stageX == nil then
      return
    end
    local position = (m.stageX - kTrackX) / kTrackWidth
    if position < 0 then position = 0 end
    if position > 1 then position = 1 end
    knob.x = kTrackX + position * (kTrackWidth - kKnobWidth)
    post(string.format('<Message type="%s"><Property name="SliderPosition" type="float" ' ..
      'val="%.3f"/></Message>', message, position))
  end
end
_root.morphTrack.onRelease = sliderAt(_root.morphTrack, _root.morphKnob, "ChangePartSlider")
_root.morphKnob.onReleaseOutside = _root.morphTrack.onRelease
_root.scaleTrack.onRelease = sliderAt(_root.scaleTrack, _root.scaleKnob, "ChangeScaleSlider")
_root.scaleKnob.onReleaseOutside = _root.scaleTrack.onRelease

-- A click on the name lets the player type; each change is sent, Return or Escape ends the
-- typing. The limit counts characters, not bytes. The typing starts from the name shown; a
-- name that is a text id (or no UTF-8) is no text to edit, and the family's name the player
-- never typed is replaced, as the park's name field's is: the typing starts from nothing.
-- Typing that ends with the field emptied keeps the name the animal had, untyped as it was.
local nameBefore = ""
local function sendName()
  withProperty("ChangeAnimalEditorName", "UnicodeStringValue", "unicodestring", name)
end
local function showTypedName()
  _root.nameField.up.label.text = editingName and name .. "_" or name
end
_root.nameField.onRelease = function(self, mouse)
  if editingName then
    return
  end
  editingName = true
  nameBefore = name
  if nameUntyped or string.find(name, "{", 1, true) ~= nil or utf8.len(name) == nil then
    name = ""
  end
  showTypedName()
end
function onChar(text, code)
  if not editingName then
    return false
  end
  if code == 13 or code == 27 then
    editingName = false
    if name == "" and nameBefore ~= "" then
      name = nameBefore
      -- The family's name stays the game's own (its text id), not one typed.
      if not nameUntyped then
        sendName()
      end
    end
  else
    local limit = kNameLimit
    if noNameLimit then
      limit = nil
    end
    local typed = typedText(name, text, code, limit)
    if typed ~= nil then
      name = typed
      nameUntyped = false
      sendName()
      -- A name typed is a change like any other: leaving without saving it asks first.
      setAnimalChanged()
    end
  end
  showTypedName()
  return true
end

_root.colors.onRelease = function(self, mouse)
  panel = "colors"
  plain("AnimalEditorColorPickerSelected")
  updateUI()
end
-- Reset colours shows the colours it brings back.
_root.resetColor.onRelease = function(self, mouse)
  panel = "colors"
  withProperty("AnimalEditorReset", "UIAction", "stringtoken", "Color")
  updateUI()
end
for i = 0, kColors - 1 do
  _root["animalColor" .. i].visible = false
  _root["animalColor" .. i].onRelease = function(self, mouse)
    selectedColor = colorFirst + i
    updateUI()
  end
end
for i = 0, kPalette - 1 do
  _root["palette" .. i].visible = false
  _root["palette" .. i].onRelease = function(self, mouse)
    local c = palette[paletteFirst + i + 1]
    if c == nil then
      return
    end
    -- In full: the swatch then shows what the game sends back, which is the colour picked.
    post(string.format('<Message type="GUIChangeColor">' ..
      '<Property name="GUIButtonIndex" type="int" val="%d"/>' ..
      '<Property name="AnimalEditorColorRed" type="float" val="%.9g"/>' ..
      '<Property name="AnimalEditorColorGreen" type="float" val="%.9g"/>' ..
      '<Property name="AnimalEditorColorBlue" type="float" val="%.9g"/></Message>',
      selectedColor, c[1], c[2], c[3]))
    animalColors[selectedColor + 1] = c
    recolourIcons()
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
-- The movie opens afresh when the player comes back from the partner cards: the game is told
-- whether the animal had unsaved changes, to mark them again.
_root.template.onRelease = function(self, mouse)
  post('<Message type="AnimalEditorGuiAction">' ..
    '<Property name="UIAction" type="stringtoken" val="AnimalTemplatesSelected"/>' ..
    '<Property name="AnimalChanged" type="bool" val="' .. tostring(changed) .. '"/></Message>')
end
_root.info.onRelease = function(self, mouse) plain("DisplayAnimalInfoScreen") end
_root.save.onRelease = function(self, mouse)
  plain("SaveAnimalInEditor")
  changed = false
  leaveAsked = false
  _root.unsaved.visible = false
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
-- Removing a saved animal cannot be undone: the player is asked first. The editor then leaves:
-- there is nothing left to save or remove, and the list it goes back to no longer has it.
_root.forget.onRelease = function(self, mouse)
  _root.confirmRemove.visible = true
end
_root.confirmRemove.cover.onRelease = function(self, mouse) end
_root.confirmRemove.yes.onRelease = function(self, mouse)
  _root.confirmRemove.visible = false
  withProperty("AnimalEditorGuiAction", "UIAction", "stringtoken", "Remove")
  _root.status.text = "{id:UI_ED_REMOVED}"
  plain("ExitedAnimalEditor")
end
_root.confirmRemove.no.onRelease = function(self, mouse)
  _root.confirmRemove.visible = false
end
escapeTo("confirmRemove.no")
_root.exit.onRelease = function(self, mouse)
  if changed and not leaveAsked then
    leaveAsked = true
    _root.status.text = "{id:UI_ED_LEAVE_ASK}"
    return
  end
  plain("ExitedAnimalEditor")
end

_root.unsaved.visible = false
_root.colorMark.visible = false
_root.sliderContainer.visible = false
_root.morphTrack.visible = false
_root.morphKnob.visible = false
for _, prefix in ipairs({ "category", "grid", "color", "palette" }) do
  showPages(prefix, 0, 0, 1)
end
