-- Message dialogs, one at a time in the order they come: each shows after its delay, goes after
-- its lifespan unless it has no time-out, and OK (once its lockout is over) sends its callback
-- message. A dialog shows its icon beside its text, stands centred on its screen position when
-- it has one, and shades the game under it when it is modal. The movie closes itself when no
-- dialog is left.
local FRAME = 1 / 30
queue = {}
current = nil
elapsed = 0
ticking = false
chain = 0
lastTime = 0

function initialize(wide, width, height)
  _root.dialog.visible = false
  _root.shade.visible = false
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setDialogContents(text, icon, callback, dialogType, modal, delay, lockout, lifespan,
                           hasPosition, x, y, identifier, noTimeout, guid)
  queue[#queue + 1] = { text = text or "", icon = icon or "", callback = callback or "",
                        modal = modal == true, delay = delay or 0, lockout = lockout or 0,
                        lifespan = lifespan or 0, hasPosition = hasPosition == true, x = x or 0,
                        y = y or 0, noTimeout = noTimeout, id = identifier or "", icons = {} }
  if not ticking then
    ticking = true
    chain = chain + 1
    lastTime = getTimer()
    tick(chain)
  end
end

-- An icon belongs to the dialog last given: one still waiting, or the one already shown.
function addIcon(name, x, y)
  local icon = { name = name or "", x = x or 0, y = y or 0 }
  local last = queue[#queue]
  if last ~= nil then
    last.icons[#last.icons + 1] = icon
  elseif current ~= nil then
    current.icons[#current.icons + 1] = icon
    showIcons(current.icons)
  end
end

-- Pictures made for earlier dialogs; a dialog shows as many as it was given icons.
local pictures = {}

-- A position within 0 ... 1 is a share of the stage, as screen positions are given; larger
-- ones are stage points.
local function stagePoint(value, size)
  if value >= 0 and value <= 1 then
    return value * size
  end
  return value
end

function showIcons(list)
  for i, icon in ipairs(list) do
    local picture = pictures[i]
    if picture == nil then
      picture = _root:clone("_root.iconTemplate", "icon" .. i)
      pictures[i] = picture
    end
    if picture ~= nil then
      picture:setBitmap(icon.name)
      picture.x = stagePoint(icon.x, 640)
      picture.y = stagePoint(icon.y, 480)
      picture.visible = icon.name ~= ""
    end
  end
  for i = #list + 1, #pictures do
    pictures[i].visible = false
  end
end

local function show(entry)
  current = entry
  elapsed = 0
  local dialog = _root.dialog
  dialog.message.text = entry.text
  local iconShown = entry.icon ~= ""
  dialog.icon.visible = iconShown
  if iconShown then
    dialog.icon:setBitmap(entry.icon)
  end
  -- The panel's centre is (320, 255) where it stands by default.
  dialog.x = entry.hasPosition and stagePoint(entry.x, 640) - 320 or 0
  dialog.y = entry.hasPosition and stagePoint(entry.y, 480) - 255 or 0
  _root.shade.visible = entry.modal
  showIcons(entry.icons)
end

local function finish()
  current = nil
  if #queue == 0 then
    _root.dialog.visible = false
    _root.dialog.message.text = ""
    _root.shade.visible = false
    showIcons({})
    ticking = false
    chain = chain + 1
    ExternalInterface.call("sendCloseMeRequest")
  end
end

function hideDialog(identifier)
  for i = #queue, 1, -1 do
    if queue[i].id == identifier then
      table.remove(queue, i)
    end
  end
  if current ~= nil and current.id == identifier then
    finish()
  end
end

-- Runs frame by frame while a dialog waits or shows.
function tick(own)
  -- A chain left over from before the movie last closed ends here.
  if own ~= chain then
    return
  end
  local now = getTimer()
  local ms = now - lastTime
  lastTime = now
  if current == nil and #queue == 0 then
    ticking = false
    return
  end
  tween(_root.dialog.panel, "alpha", _root.dialog.panel.alpha, FRAME, "linear", function() tick(own) end)
  if current == nil then
    local entry = queue[1]
    entry.delay = entry.delay - ms
    if entry.delay > 0 then
      return
    end
    table.remove(queue, 1)
    _root.dialog.visible = true
    show(entry)
    return
  end
  elapsed = elapsed + ms
  if not current.noTimeout and elapsed >= current.lifespan then
    finish()
  end
end

_root.shade.onRelease = function(self, mouse) end
_root.dialog.ok.onRelease = function(self, mouse)
  if current == nil or elapsed < current.lockout then
    return
  end
  if current.callback ~= "" then
    post('<Message type="' .. current.callback .. '"/>')
  end
  finish()
end
