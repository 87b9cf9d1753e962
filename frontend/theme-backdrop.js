"use strict";
function updateThemeBackdrop() {}
