-- The loading screen: the family being visited and one hint while the setting loads.
hint = ""
family = ""

function initialize(wide, width, height)
end

function requestStop()
  ExternalInterface.call("closeMe")
end

function setAnimalLayoutData(id, icon, text)
  family = text or ""
end

function displayLoadMessage(text)
  hint = text or ""
end

function updateUI()
  _root.hint.text = hint
  _root.family.text = family
end
