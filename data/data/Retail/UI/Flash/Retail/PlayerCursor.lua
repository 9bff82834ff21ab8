-- The players' cursors: each shows the image the game chose at its player's mouse.
local FRAME = 1 / 30

local function cursorOf(player)
  return _root["cursor" .. math.floor(player + 1)]
end

-- Keeps a shown cursor on its mouse, frame by frame.
local function follow(player)
  local cursor = cursorOf(player)
  if cursor == nil or not cursor.visible then
    return
  end
  local m = mouse(player)
  cursor.x = m.stageX
  cursor.y = m.stageY
  tween(cursor, "alpha", cursor.alpha, FRAME, "linear", function() follow(player) end)
end

-- The pixel of each image that is the point the cursor acts on, in the image's own pixels: the
-- image is drawn so that pixel sits on the mouse (turned or swollen about it). Images not
-- listed act from their top-left corner, as an arrow's tip does.
HOTSPOTS = {
  ["UI/Cursor/Hand.dds"] = { 7, 0 },
  ["UI/Cursor/Camera.dds"] = { 16, 16 },
  ["UI/Cursor/CameraFlash.dds"] = { 16, 16 },
  ["UI/Cursor/MedicalScannerOff.dds"] = { 16, 16 },
  ["UI/Cursor/MedicalScannerNotOverAnimal.dds"] = { 16, 16 },
  ["UI/Cursor/MedicalScannerAnimalNotSick.dds"] = { 16, 16 },
  ["UI/Cursor/MedicalScannerSicknessPointer.dds"] = { 16, 16 },
  ["UI/Cursor/MedicalScannerCuringSickness.dds"] = { 16, 16 },
}
shownImage = {}

-- Sets the image off within its cursor so its hot spot, after the image's own turn, is the
-- cursor's origin (which follows the mouse).
local function placeImage(player, cursor)
  local spot = HOTSPOTS[shownImage[player] or ""] or { 0, 0 }
  local turn = math.rad(cursor.image.rotation)
  local cs, sn = math.cos(turn), math.sin(turn)
  cursor.image.x = -(cs * spot[1] - sn * spot[2])
  cursor.image.y = -(sn * spot[1] + cs * spot[2])
end

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

-- The images that are a cursor's animation, not a cursor of their own, and how long each
-- shows: when it ends the game is told, and the player's cursor goes back to the stacked one
-- (the camera's flash would otherwise stay, or hide the cursor for good).
ANIMATIONS = { ["UI/Cursor/CameraFlash.dds"] = 0.4 }
animating = {}

local function animationEnded(player)
  animating[player] = nil
  ExternalInterface.call("sendGameMessage",
    string.format('<Message type="AnimatedCursorFinishedAnimation" val="%d"/>', math.floor(player)))
end

function setNewCursorImage(player, image)
  local cursor = cursorOf(player)
  if cursor == nil then
    return
  end
  if image == nil or image == "" then
    cursor.visible = false
    return
  end
  local wasShown = cursor.visible
  cursor.image:setBitmap(image)
  shownImage[player] = image
  placeImage(player, cursor)
  cursor.visible = true
  if not wasShown then
    follow(player)
  end
  local length = ANIMATIONS[image]
  if length ~= nil and not animating[player] then
    animating[player] = true
    -- The image's own alpha is the animation's clock: the cursor's is the follow's.
    tween(cursor.image, "alpha", 1, length, "linear", function() animationEnded(player) end)
  end
end

-- Visibility as the game asks for it.
function showCursor(player)
  local cursor = cursorOf(player)
  if cursor ~= nil and not cursor.visible then
    cursor.visible = true
    follow(player)
  end
end

function hideCursor(player)
  local cursor = cursorOf(player)
  if cursor ~= nil then
    cursor.visible = false
  end
end

-- A quick swell and settle of every shown cursor. The game hands over the integer of its
-- cursor-effect message; the bounce is the same whatever it says.
function bounceCursor(value)
  for player = 0, 3 do
    local cursor = cursorOf(player)
    if cursor ~= nil and cursor.visible then
      tween(cursor, "scaleX", 1.3, 0.08, "linear", function()
        tween(cursor, "scaleX", 1, 0.12, "linear")
      end)
      tween(cursor, "scaleY", 1.3, 0.08, "linear", function()
        tween(cursor, "scaleY", 1, 0.12, "linear")
      end)
    end
  end
end

-- Opacity in percent.
function setAlpha(player, percent)
  local cursor = cursorOf(player)
  if cursor ~= nil then
    cursor.alpha = math.max(0, math.min(100, percent)) / 100
  end
end

-- The scanner's needle: 0 to 1 is one full turn of the cursor image.
function setCursorRotation(player, value)
  local cursor = cursorOf(player)
  if cursor ~= nil and type(value) == "number" then
    cursor.image.rotation = (value % 1) * 360
    placeImage(player, cursor)
  end
end

-- The scanner's cure ring, 0 to 1: the cursor swells as the cure nears.
function setCursorProgress(player, value)
  local cursor = cursorOf(player)
  if cursor ~= nil and type(value) == "number" then
    local progress = math.max(0, math.min(1, value))
    cursor.scaleX = 1 + 0.5 * progress
    cursor.scaleY = 1 + 0.5 * progress
  end
end
