-- The tutorial hub. Its tutorial "movie" is a short slide show that turns a page every three
-- seconds; the back button leaves the hub.
slides = { "{id:UI_TUTORIAL_SLIDE_1}", "{id:UI_TUTORIAL_SLIDE_2}", "{id:UI_TUTORIAL_SLIDE_3}" }
playing = false
page = 0
SLIDE_SECONDS = 3
tutorialMode = false

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setTokenCount(...)
end

function setUserRank(...)
end

function setKeeperRank(...)
end

function setAnimalLayoutData(...)
end

function setTutorialMode(on)
  tutorialMode = on
end

function playTutorialMovie(start)
  playing = true
  page = 0
  nextSlide()
end

function updateUI()
  _root.slide.text = playing and slides[page] or ""
end

function nextSlide()
  if not playing then
    return
  end
  page = page + 1
  if page > #slides then
    playing = false
    updateUI()
    return
  end
  updateUI()
  _root.slide.y = 140
  tween(_root.slide, "y", 141, SLIDE_SECONDS, "linear", nextSlide)
end

_root.done.onRelease = function(self, mouse)
  ExternalInterface.call("sendGameMessage", '<Message type="TutorialHubExited"/>')
end
