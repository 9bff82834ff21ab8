-- Completed awards as toasts at the top right: up to three stack, each fades after a few
-- seconds; later ones wait for a free place.
local SHOW_SECONDS = 4
local FADE_SECONDS = 0.6
waiting = {}
shown = 0

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

local function freeToast()
  for i = 1, 3 do
    local toast = _root["toast" .. i]
    if not toast.visible then
      return toast
    end
  end
  return nil
end

local showNext

local function show(toast, entry)
  toast.label.text = entry.title
  toast.kind.text = entry.category
  toast.alpha = 1
  toast.visible = true
  shown = shown + 1
  tween(toast, "alpha", 1, SHOW_SECONDS, "linear", function()
    tween(toast, "alpha", 0, FADE_SECONDS, "easeIn", function()
      toast.visible = false
      showNext()
    end)
  end)
end

showNext = function()
  local toast = freeToast()
  if toast ~= nil and #waiting > 0 then
    show(toast, table.remove(waiting, 1))
  end
end

-- The category is the zoo's ("Global") or the family's; a family's own tag means nothing to
-- the player, so its awards go under the awards' title. The text names the award's icon.
function showAchievementPopup(title, text, id, category)
  local kind = category == "Global" and "{id:AC_ZOO_AWARDS_TITLE}" or "{id:UI_AWARDS_TITLE}"
  waiting[#waiting + 1] = { title = title or "", category = kind }
  showNext()
end
