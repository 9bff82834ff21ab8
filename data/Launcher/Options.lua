-- The options dialog: two labels, two drop-down lists, Uninstall, OK and Cancel. The launcher
-- fills the lists and reads their choices; buttons come back to it as commands.
local places = { resolution = { x = 134, y = 32 }, screenMode = { x = 134, y = 60 } }
local combos = {}
local itemHeight = 17

for _, name in ipairs({"uninstall", "ok", "cancel"}) do
  _root[name].onRelease = function() ExternalInterface.call("command", name) end
end

local function closeAll()
  for _, c in pairs(combos) do
    c.list.visible = false
  end
end

local function show(c)
  local text = c.items[c.selected + 1] or ""
  c.box.up.label.text = text
  c.box.over.label.text = text
end

local function make(name)
  local place = places[name]
  local c = { items = {}, selected = -1 }
  c.box = _root.combos:clone("_root.templates.box", name)
  c.box.x = place.x
  c.box.y = place.y
  c.list = _root.lists:clone("_root.templates.list", name)
  c.list.x = place.x
  c.list.y = place.y + 21
  c.list.visible = false
  c.box.onRelease = function()
    local open = not c.list.visible
    closeAll()
    c.list.visible = open
  end
  combos[name] = c
  return c
end

function clearItems(name)
  local c = combos[name] or make(name)
  for i = 1, #c.items do
    local item = c.list["item" .. i]
    if item ~= nil then
      item:remove()
    end
  end
  c.items = {}
  c.selected = -1
  c.list.frame.scaleY = 2
  show(c)
end

function addItem(name, text)
  local c = combos[name] or make(name)
  local index = #c.items + 1
  c.items[index] = text
  local item = c.list:clone("_root.templates.item", "item" .. index)
  item.x = 1
  item.y = 1 + (index - 1) * itemHeight
  item.up.label.text = text
  item.over.label.text = text
  item.onRelease = function()
    c.selected = index - 1
    c.list.visible = false
    show(c)
  end
  c.list.frame.scaleY = index * itemHeight + 2
end

function select(name, index)
  local c = combos[name]
  if c == nil then
    return
  end
  if index < 0 or index >= #c.items then
    index = -1
  end
  c.selected = index
  show(c)
end

function selected(name)
  local c = combos[name]
  return c ~= nil and c.selected or -1
end

function itemCount(name)
  local c = combos[name]
  return c ~= nil and #c.items or 0
end
