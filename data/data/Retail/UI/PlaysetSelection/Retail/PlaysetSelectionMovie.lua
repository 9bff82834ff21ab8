-- The playset buttons: each kept over its slot in the exhibit (the game sends the slot's
-- screen position every frame); a click asks the game to buy and build the slot's next item.
-- Every slot gets its button, however many the exhibit has.
buttons = {}
tokens = 0

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(count)
  tokens = tonumber(count) or 0
  _root.tokens.text = "{id:UI_TOKENS} " .. tostring(tokens)
end

-- What each shown button's item costs while it is still to be bought.
prices = {}

-- A refusal says why: the price of the item, and the tokens the player holds.
local REFUSAL_SECONDS = 3

local function refuse(price)
  _root.refusal.text = "{id:UI_PLAYSET_SHORT} " .. tostring(price) .. "  {id:UI_TOKENS} " ..
    tostring(tokens)
  -- On a dark plate: the sky and the horizon behind it take any colour of text.
  for _, node in ipairs({ _root.refusalPlate, _root.refusal }) do
    node.visible = true
    node.alpha = 1
    tween(node, "alpha", 0, REFUSAL_SECONDS, "linear", function()
      node.visible = false
    end)
  end
end

local function clicked(index)
  local price = prices[index]
  if price ~= nil and price > tokens then
    refuse(price)
  end
  post(string.format(
    '<Message type="PlaysetButtonClicked"><Property name="PlaysetID" type="UnsignedInt" ' ..
    'val="%d"/><Property name="PlayerID" type="int" val="0"/></Message>', index))
end

-- A price says what it counts.
function priceText(price)
  return tostring(price) .. " " .. (price == 1 and "{id:UI_TOKEN_WORD}" or "{id:UI_TOKENS_WORD}")
end

-- An exhibit may have more slots than the movie draws buttons for: the first button is the
-- pattern of the others.
local function buttonOf(index)
  local name = "button" .. index
  local button = _root[name]
  if button == nil and index >= 0 then
    button = _root:clone("_root.button0", name)
    if button ~= nil then
      button.onRelease = function(self, mouse) clicked(index) end
    end
  end
  return button
end

function showPlaysetButton(index, shown, defaultImage, builtImage, title, price, locked, new,
                           built, id)
  local button = buttonOf(index)
  if button == nil then
    return
  end
  buttons[index] = shown
  button.visible = shown and true or false
  if shown then
    button.up.label.text = title or ""
    button.up.price.text = locked and priceText(tonumber(price) or 0) or ""
    prices[index] = locked and (tonumber(price) or 0) or nil
    button.up.newMark.text = new and "!" or ""
    -- The item in the slot: its built picture once another item stands there.
    local picture = built and builtImage or defaultImage
    button.up.picture.visible = picture ~= nil and picture ~= ""
    if picture ~= nil and picture ~= "" then
      button.up.picture:setBitmap(picture)
    end
  end
end

function updateLocation(index, u, v)
  local button = _root["button" .. index]
  if button == nil or not buttons[index] then
    return
  end
  button.x = u * 640 - 75
  button.y = v * 480 - 22
end

function updateUI()
end

_root.refusal.visible = false
_root.refusalPlate.visible = false
-- The tool well beside the buttons shows the balance; build mode does not show it twice.
_root.tokens.visible = false
_root.button0.onRelease = function(self, mouse) clicked(0) end
_root.button1.onRelease = function(self, mouse) clicked(1) end
