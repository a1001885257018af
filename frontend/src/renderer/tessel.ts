// Entry of the /vendor/tessel.js classic script: defines the global createCat,
// drawing with the page's global THREE (three.js release 128).
//
// Module map: createCat (factory, frame loop, handle) · desk + keyLayouts (the
// keyboards and the mouse) · figure + facePatch + sausage + proportions (the
// cat's shape) · coats + coatPainter + materials (its colours) · motion (how it
// moves) with strike, paws, heldInput and behaviour (the rules with numbers) ·
// pacing (frames per second) · capture (overlays in captured frames) ·
// previewSwitches (poses on demand from the page address).
import { createCat } from './createCat';

declare global {
  interface Window {
    createCat?: typeof createCat;
  }
}

window.createCat = createCat;
