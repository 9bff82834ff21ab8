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

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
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
  cursor.visible = true
  if not wasShown then
    follow(player)
  end
end
