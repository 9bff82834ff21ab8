-- The tool well: a column each for food, toys and tools (icon, title, how many are left,
-- greyed while locked), the followed animal's header, the keeper rank and token counters and
-- the photo slots. A click on an item, or a press the game forces, picks its tool for the
-- player; pause and info post their game messages.
-- Buttons per column: the tools take two rows of three. A longer column shows a page at a
-- time.
SLOTS = { food = 3, toy = 3, tool = 6 }
columns = { food = {}, toy = {}, tool = {} }
pages = { food = 1, toy = 1, tool = 1 }
remaining = {}
total = 0
debugMode = false
babyMode = false
family = ""
header = { shown = false, hearts = 0, name = "", id = 0, backstory = "", star = false }
favorites = {}
favoritesLoaded = true
rank = ""
tokens = 0
skipAnimation = false
photoSlots = { shown = false, photos = 0, slots = 0 }
albumFull = false
thoughtBubbles = {}
trustLevels = {}
trustSlots = {}
overlayHidden = ""
resets = 0
clicks = {}
listed = ""
rotation = { x = 0, y = 0 }
preRollDone = false

-- The tool the player has in hand, whose button is marked: the park starts with the hand.
chosenTool = "Hand"

local function pick(player, tool)
  clicks[#clicks + 1] = tostring(tool)
  if player == 0 and tool ~= nil and tool ~= "" then
    chosenTool = tostring(tool)
    updateUI()
  end
  post(string.format('<Message type="ToolWellCursorClicked"><Property name="PlayerID" ' ..
    'type="int" val="%d"/><Property name="ToolID" type="stringtoken" val="%s"/></Message>',
    player, tostring(tool or "")))
end

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

-- Every fill of the well starts here: the items of the last fill go, and so do the bars of the
-- animals the well showed before.
function activateDebugMode(on)
  debugMode = on and true or false
  columns = { food = {}, toy = {}, tool = {} }
  pages = { food = 1, toy = 1, tool = 1 }
  remaining = {}
  for _, slot in pairs(trustSlots) do
    local bar = _root["trust" .. slot]
    if bar ~= nil then
      bar.visible = false
    end
  end
  trustSlots = {}
  trustLevels = {}
end

function setBabyMode(on)
  babyMode = on and true or false
end

function setAnimalLayoutData(id, icon, text)
  family = tostring(id or "")
end

local function add(column, item)
  local list = columns[column]
  list[#list + 1] = item
end

function addFood(icon, title, template, unlockable, locked, caption, cap, tool, new, description)
  add("food", { icon = icon, title = title, id = template, unlockable = unlockable,
                locked = locked, caption = caption, cap = cap, tool = tool,
                description = description })
end

function addToy(icon, title, template, unlockable, locked, caption, cap, tool, new, description)
  add("toy", { icon = icon, title = title, id = template, unlockable = unlockable,
               locked = locked, caption = caption, cap = cap, tool = tool,
               description = description })
end

function addTool(icon, title, unlockable, locked, caption, cap, tool, new, description)
  add("tool", { icon = icon, title = title, id = tool, unlockable = unlockable,
                locked = locked, caption = caption, cap = cap, tool = tool,
                description = description })
end

local function countOf(item)
  local left = remaining[item.id]
  if left ~= nil then
    return tostring(left)
  end
  return item.cap ~= nil and tostring(item.cap) or ""
end

function pageCount(column)
  return pageTotal(#columns[column], SLOTS[column])
end

-- The item of a column's button on the column's current page.
function itemAt(column, index)
  local list = columns[column]
  local first = list ~= nil and (pages[column] - 1) * SLOTS[column] or 0
  return list[first + index + 1]
end

function updateUI()
  local names = {}
  for _, column in ipairs({ "food", "toy", "tool" }) do
    for _, item in ipairs(columns[column]) do
      names[#names + 1] = column .. " " .. tostring(item.id)
    end
  end
  -- What the well lists, in column order: "food Apple;toy Ball;...".
  listed = table.concat(names, ";")
  for column, list in pairs(columns) do
    local count = pageCount(column)
    if pages[column] > count then
      pages[column] = count
    end
    local turner = _root[column .. "Page"]
    turner.visible = count > 1
    turner.up.label.text = pageLabel(pages[column], count) .. "  >"
    for i = 0, SLOTS[column] - 1 do
      local button = _root[column .. i]
      local item = itemAt(column, i)
      if button ~= nil then
        button.visible = item ~= nil
        if item ~= nil then
          button.up.label.text = item.title or ""
          -- Tools have no count; the tool in hand is marked.
          if column ~= "tool" then
            button.up.count.text = countOf(item)
          else
            local chosen = item.tool ~= nil and tostring(item.tool) == chosenTool
            button.up.mark.visible = chosen
            button.up.markEdge.visible = chosen
          end
          button.alpha = item.locked and 0.4 or 1
        end
      end
    end
  end
  _root.tokens.text = tokensText(tokens)
  _root.rank.text = rank
  -- An item unlocked or a page turned under the pointer changes what the hint says.
  if hinted ~= nil then
    showHint(hinted.column, hinted.index)
  end
end

function setItemLockState(unlockable, locked)
  for _, list in pairs(columns) do
    for _, item in ipairs(list) do
      if item.unlockable == unlockable then
        item.locked = locked and true or false
      end
    end
  end
  updateUI()
end

-- A count names its item by the item's unlockable, or by its template when it needs none.
function setItemsRemaining(id, count)
  if id == "All" then
    total = count
  elseif id ~= nil and id ~= "" then
    for _, column in ipairs({ "food", "toy" }) do
      for _, item in ipairs(columns[column]) do
        if item.unlockable == id or item.id == id then
          remaining[item.id] = count
        end
      end
    end
  end
  updateUI()
end

-- A press on a food or toy takes one out of the well onto the player's cursor (while any are
-- left): dragged into the park and let go, it is put down there. Let go on its button, it
-- stays on the cursor until the park is clicked where it goes.
takenFrom = nil

function pressItem(column, index)
  takenFrom = nil
  if column ~= "food" and column ~= "toy" then
    return
  end
  local item = itemAt(column, index)
  if item == nil or item.locked or item.id == nil or item.id == "" then
    return
  end
  takenFrom = column .. index
  post('<Message type="ToolWellItemClicked"><Property name="PlayerID" type="int" val="0"/>' ..
    '<Property name="PlayerInventoryItemTemplate" type="unicodestring" val="' ..
    escapeXml(tostring(item.id)) .. '"/></Message>')
end

-- An item button's click: what the player carried out of the well goes back to it when the
-- button is let go over the well, then the item's tool is picked unless it is locked.
function clickItem(column, index)
  -- The click that took the item out leaves it on the cursor, and its tool unpicked: the
  -- tool's mode would put the item down under the well.
  if takenFrom == column .. index then
    takenFrom = nil
    return
  end
  post('<Message type="ToolWellItemReleased"><Property name="PlayerID" type="int" val="0"/>' ..
    '</Message>')
  local item = itemAt(column, index)
  if item ~= nil and not item.locked then
    pick(0, item.tool)
  end
end

-- The game presses the item of a tool for a player.
function forceItemPress(player, tool)
  for _, list in pairs(columns) do
    for _, item in ipairs(list) do
      if item.tool == tool then
        pick(player, tool)
        return
      end
    end
  end
end

-- What a bubble says: the title of the well's item with its icon or template, "Sleep" for the
-- sleep icon, else the icon's own name.
SLEEP_ICON = "icon_sleep.gfx"

local function wishText(bubble)
  for _, column in ipairs({ "food", "toy", "tool" }) do
    for _, item in ipairs(columns[column]) do
      if (bubble.icon ~= "" and item.icon == bubble.icon) or
         (bubble.template ~= "" and item.id == bubble.template) then
        return item.title or ""
      end
    end
  end
  if bubble.icon == SLEEP_ICON then
    return "{id:UI_WANTS_SLEEP}"
  end
  return bubble.icon ~= "" and bubble.icon or bubble.template
end

-- The newest animal's bubble is the one drawn, above its head at (u, v) of the screen, as wide
-- as its words. It keeps to the park's view: an animal at an edge or behind the well has its
-- bubble at the nearest place inside, not cut off or over the well.
BUBBLE_MARGIN = 4
BUBBLE_WIDEST = 110
STAGE_WIDTH = 640
STAGE_HEIGHT = 480

local function drawBubble()
  local newest = nil
  for _, bubble in pairs(thoughtBubbles) do
    if newest == nil or bubble.order > newest.order then
      newest = bubble
    end
  end
  local shown = _root.bubble
  shown.visible = newest ~= nil
  if newest ~= nil then
    shown.icon.text = wishText(newest)
    local width = math.min(math.ceil(shown.icon.textWidth) + 2 * BUBBLE_MARGIN, BUBBLE_WIDEST)
    local height = 22
    shown.cloud.scaleX = width / BUBBLE_WIDEST
    local bottom = _root.well.visible and _root.well.y or STAGE_HEIGHT
    shown.x = math.max(0, math.min(newest.u * STAGE_WIDTH, STAGE_WIDTH - width))
    shown.y = math.max(0, math.min(newest.v * STAGE_HEIGHT, bottom - height))
  end
end

bubbleOrder = 0

-- A bubble stands where the animal's head was on screen when it was asked for: it goes after a
-- few seconds, before the animal walks off or the view moves on and leaves it over nothing (the
-- animal asks again while it still wants something).
BUBBLE_SECONDS = 3

local function expireBubbles()
  local now = getTimer()
  for key, bubble in pairs(thoughtBubbles) do
    if bubble.ends <= now + 1 then
      thoughtBubbles[key] = nil
    end
  end
  drawBubble()
end

-- What an animal wants, by its id: its item's icon, or its template when there is none.
function showThoughtBubble(id, icon, template, u, v, scale, tool)
  bubbleOrder = bubbleOrder + 1
  thoughtBubbles[tostring(id)] = { icon = tostring(icon or ""), template = tostring(template or ""),
    u = tonumber(u) or 0, v = tonumber(v) or 0, tool = tool, order = bubbleOrder,
    ends = getTimer() + BUBBLE_SECONDS * 1000 }
  drawBubble()
  -- The newest bubble ends last: its timer clears every one shown before it.
  tween(_root.bubble, "alpha", _root.bubble.alpha, BUBBLE_SECONDS, "linear", expireBubbles)
end

function hideThoughtBubble(id)
  thoughtBubbles[tostring(id)] = nil
  drawBubble()
end

-- Each animal's trust and energy bars, above it at (u, v); every animal shown keeps a bar of its
-- own (made from the first when the movie has too few).
TRUST_BARS = 64
TRUST_WIDTH = 60

local function trustBar(slot)
  local name = "trust" .. slot
  return _root[name] or _root:clone("trust0", name)
end

function showTrustLevel(id, baseline, trust, energy, u, v, play, hunger, rest, topNeed)
  local key = tostring(id)
  trustLevels[key] = { baseline = tonumber(baseline) or 0, trust = tonumber(trust) or 0,
    energy = tonumber(energy) or 0, u = tonumber(u) or 0, v = tonumber(v) or 0,
    play = tonumber(play) or 0, hunger = tonumber(hunger) or 0, rest = tonumber(rest) or 0,
    topNeed = tonumber(topNeed) or 0 }
  if trustSlots[key] == nil then
    local used = 0
    for _ in pairs(trustSlots) do
      used = used + 1
    end
    if used >= TRUST_BARS then
      return
    end
    trustSlots[key] = used
  end
  local bar = trustBar(trustSlots[key])
  if bar ~= nil then
    local level = trustLevels[key]
    bar.visible = true
    bar.x = level.u * 640 - TRUST_WIDTH / 2
    bar.y = level.v * 480 - 20
    bar.trust.scaleX = math.max(level.trust, 0)
    bar.energy.scaleX = math.max(level.energy, 0)
  end
end

-- The sample has no magic-moment overlay: the last animal asked is remembered.
function hideMagicMomentOverlay(id)
  overlayHidden = tostring(id)
end

function hideAllThoughtBubbles()
  thoughtBubbles = {}
  drawBubble()
end

function ResetInputHandler()
  resets = resets + 1
end

-- The balance says what it counts: a bare number in the corner read as anything.
function tokensText(count)
  return "{id:UI_TOKENS} " .. tostring(count or 0)
end

function updateHeartCounter(shown, hearts, name, unused, id, backstory, star)
  -- A follow that starts, ends or moves to another animal moves the view: a bubble placed in
  -- the old one would stand over nothing.
  if header.shown ~= (shown and true or false) or (shown and header.id ~= id) then
    hideAllThoughtBubbles()
  end
  header = { shown = shown, hearts = hearts, name = name, id = id, backstory = backstory,
             star = star }
  _root.animalName.text = shown and name or ""
  _root.hearts.text = shown and (tostring(hearts or 0) .. " {id:UI_HEARTS}") or ""
  _root.star.visible = shown and star
  -- Info shows the followed animal: with none followed it is greyed, as a locked item is.
  _root.info.alpha = shown and 1 or 0.4
end

function unloadFavoriteItems()
  favorites = {}
  favoritesLoaded = false
end

function addFavorite(icon, title, template, unused, locked, unlockText, zero, new)
  favorites[#favorites + 1] = { icon = icon, title = title, locked = locked }
end

function loadFavoriteItems()
  favoritesLoaded = true
  local titles = {}
  for i, favorite in ipairs(favorites) do
    titles[i] = favorite.title
  end
  _root.favorites.text = table.concat(titles, " ")
end

-- The top rank has no next one to count towards: it says so instead of hearts out of none.
-- Otherwise the hearts towards the next rank, named as such.
function setUserRank(needed, collected, number, final)
  if final then
    rank = "{id:UI_RANK_TOP}"
  else
    rank = "{id:UI_NEXT_RANK} " .. tostring(collected) .. "/" .. tostring(needed) ..
      " {id:UI_HEARTS}"
  end
  _root.rank.text = rank
end

function setTokenCount(count, second)
  tokens = count
  _root.tokens.text = tokensText(count)
end

function setSkipAnimationFlag()
  skipAnimation = true
end

function loadPhotoSlotsDisplay(shown, photos, slots)
  photoSlots = { shown = shown, photos = photos, slots = slots }
  _root.photoSlots.visible = shown
  _root.photoSlots.text = "{id:UI_PHOTO_COUNT} " .. tostring(photos) .. " / " .. tostring(slots)
end

function displayPhotoSlotsFullDialog()
  albumFull = true
  _root.photosFull.visible = true
end

_root.photosFull.close.onRelease = function(self, mouse)
  albumFull = false
  _root.photosFull.visible = false
end

for column, _ in pairs(columns) do
  local name = column
  _root[name .. "Page"].onRelease = function(self, mouse)
    pages[name] = turnedPage(pages[name], 1, pageCount(name), true)
    updateUI()
  end
end

-- The hint over the well: the item's title and what it is for; for a locked item, what unlocks
-- it instead, so that a greyed button that does nothing says why.
function hintText(item)
  if item == nil then
    return ""
  end
  local title = tostring(item.title or "")
  if item.locked then
    local caption = tostring(item.caption or "")
    if caption ~= "" then
      return title .. ": {id:UI_TOOLWELL_LOCKED} " .. caption
    end
    return title .. ": {id:UI_CH_LOCKED}"
  end
  local description = tostring(item.description or "")
  if description == "" then
    return title
  end
  return title .. ": " .. description
end

-- The button the hint is for, { column, index }, while the pointer is on it.
hinted = nil

function showHint(column, index)
  local text = hintText(itemAt(column, index))
  hinted = text ~= "" and { column = column, index = index } or nil
  _root.hint.label.text = text
  _root.hint.visible = text ~= ""
end

local function hideHint(column, index)
  if hinted ~= nil and hinted.column == column and hinted.index == index then
    hinted = nil
    _root.hint.visible = false
  end
end

for column, _ in pairs(columns) do
  for i = 0, SLOTS[column] - 1 do
    local index = i
    local name = column
    _root[name .. index].onPress = function(self, mouse)
      -- A press on a locked item does nothing else: the hint tells why.
      showHint(name, index)
      pressItem(name, index)
    end
    _root[name .. index].onRelease = function(self, mouse) clickItem(name, index) end
    _root[name .. index].onRollOver = function(self, mouse) showHint(name, index) end
    -- Carried off its button, the item goes back when it is let go over the button again.
    _root[name .. index].onRollOut = function(self, mouse)
      hideHint(name, index)
      if takenFrom == name .. index then
        takenFrom = nil
      end
    end
  end
end
-- The running challenge: points, time left, progress and the three medal limits, and its quit
-- button.
challengeShown = false
challengeMedals = { gold = 0, silver = 0, bronze = 0 }

function loadChallengeStatusOverlay(show, gold, silver, bronze)
  challengeShown = show and true or false
  challengeMedals = { gold = gold or 0, silver = silver or 0, bronze = bronze or 0 }
  _root.challenge.visible = challengeShown
  _root.challenge.medals.text = string.format("{id:UI_CH_MEDALS_AT} %d / %d / %d",
    challengeMedals.bronze, challengeMedals.silver, challengeMedals.gold)
end

function updateChallengeStatusOverlay(points, seconds, first, progress)
  local s = math.max(0, math.floor(seconds or 0))
  _root.challenge.points.text = "{id:UI_CH_SCORE} " .. tostring(math.floor(points or 0))
  _root.challenge.time.text = string.format("%d:%02d", s // 60, s % 60)
  local p = progress or 0
  if p < 0 then p = 0 end
  if p > 1 then p = 1 end
  _root.challenge.bar.scaleX = p
end

-- The challenge is over: the time shows what was left, or stops at zero, and a banner says how
-- it ended; when the banner has risen away, the tally may show.
local DONE_Y = 150
local DONE_SECONDS = 2

function showChallengeComplete(timeLeft)
  if not timeLeft then
    _root.challenge.time.text = "0:00"
  end
  _root.challengeDone.text = timeLeft and "{id:UI_CH_COMPLETE}" or "{id:UI_CH_TIMEUP}"
  _root.challengeDone.y = DONE_Y
  _root.challengeDone.visible = true
  tween(_root.challengeDone, "y", DONE_Y - 40, DONE_SECONDS, "linear", function()
    _root.challengeDone.visible = false
    post('<Message type="ChallengeResultsTransitionFinished"/>')
  end)
end

_root.challenge.quit.onRelease = function(self, mouse)
  post('<Message type="ToggleQuitChallengeScreen"/>')
end
_root.pause.onRelease = function(self, mouse)
  post('<Message type="ActivateExhibitPauseScreen"/>')
end
_root.info.onRelease = function(self, mouse)
  if header.shown then
    post('<Message type="ShowAnimalInfoScreen"/>')
  end
end
_root.photoSlots.visible = false
_root.star.visible = false
_root.info.alpha = 0.4
updateUI()

-- The stage camera's turn away from its rest, for the rotation indicator.
function updateRotationIndicator(x, y)
  rotation = { x = tonumber(x) or 0, y = tonumber(y) or 0 }
end

-- The stage camera's pre-roll has ended.
function AllowInventoryUsageAfterPreRoll()
  preRollDone = true
end

-- The stage camera's panel of other views: an icon per camera at its screen position. Resting
-- on an icon reports its place (the stage camera blends towards that view), leaving it reports
-- a place far from every icon, and a click chooses the camera.
-- Icons the movie has; one more is made from the first for each camera beyond them, up to a
-- bound on what a panel can hold.
CAMERA_ICONS = 4
MAX_CAMERA_ICONS = 64
cameraPanel = { open = false, cameras = {}, highlighted = -1, transition = 0 }

local function reportCursor(x, y)
  post(string.format('<Message type="CursorPositionUpdate"><Property name="AltCamPosX" ' ..
    'type="float" val="%f"/><Property name="AltCamPosY" type="float" val="%f"/></Message>', x, y))
end

local function wireIcon(slot, icon)
  icon.onRollOver = function(self, mouse)
    local camera = cameraPanel.cameras[slot + 1]
    if camera ~= nil then
      reportCursor(camera.x, camera.y)
    end
  end
  icon.onRollOut = function(self, mouse)
    reportCursor(-1, -1)
  end
  icon.onRelease = function(self, mouse)
    local camera = cameraPanel.cameras[slot + 1]
    if camera ~= nil then
      post(string.format('<Message type="CameraButtonPressed" val="%d"/>', camera.index))
    end
  end
end

local function cameraIcon(slot)
  local name = "cam" .. slot
  local icon = _root.cameraPanel[name]
  if icon == nil and slot < MAX_CAMERA_ICONS then
    icon = _root.cameraPanel:clone("cameraPanel.cam0", name)
    if icon ~= nil then
      CAMERA_ICONS = slot + 1
      wireIcon(slot, icon)
    end
  end
  return icon
end

-- The highlighted camera's icon shows at full strength, the others a little faded.
local function placeIcons()
  for i = 0, math.max(CAMERA_ICONS, #cameraPanel.cameras) - 1 do
    local camera = cameraPanel.cameras[i + 1]
    local icon = camera ~= nil and cameraIcon(i) or _root.cameraPanel["cam" .. i]
    if icon ~= nil then
      icon.visible = camera ~= nil
      if camera ~= nil then
        icon.x = camera.x * 640 - 36
        icon.y = camera.y * 480 - 20
        icon.up.label.text = camera.name
        icon.alpha = (cameraPanel.highlighted < 0 or cameraPanel.highlighted == camera.index) and 1
          or 0.7
      end
    end
  end
end

function flushCameraData()
  cameraPanel.cameras = {}
  cameraPanel.highlighted = -1
  placeIcons()
end

function addCamera(index, icon, name, x, y)
  cameraPanel.cameras[#cameraPanel.cameras + 1] = { index = tonumber(index) or 0,
    icon = tostring(icon or ""), name = tostring(name or ""), x = tonumber(x) or 0,
    y = tonumber(y) or 0 }
  placeIcons()
end

function cameraTransitionIn(duration)
  cameraPanel.open = true
  cameraPanel.transition = tonumber(duration) or 0
  _root.cameraPanel.visible = true
  _root.rotationMask.visible = true
end

function cameraTransitionOut(duration)
  cameraPanel.open = false
  cameraPanel.transition = tonumber(duration) or 0
  _root.cameraPanel.visible = false
  _root.rotationMask.visible = false
end

function cameraHighlight(index, on)
  if on then
    cameraPanel.highlighted = tonumber(index) or -1
  elseif cameraPanel.highlighted == index then
    cameraPanel.highlighted = -1
  end
  placeIcons()
end

for i = 0, CAMERA_ICONS - 1 do
  wireIcon(i, _root.cameraPanel["cam" .. i])
end

-- The strip along the left edge is where the stage camera turns, for stage cameras that ask
-- the panel (it shows with the camera panel).
_root.rotationMask.onRollOver = function(self, mouse)
  post('<Message type="CursorIsOverRotationMask" val="true"/>')
end
_root.rotationMask.onRollOut = function(self, mouse)
  post('<Message type="CursorIsOverRotationMask" val="false"/>')
end
