/**
 * One unlit material per role, shared by every mesh of that role and
 * recoloured in place when the coat changes. No lights, no shadows.
 */
import * as THREE from 'three';

export interface CatMaterials {
  fur: THREE.MeshBasicMaterial;
  patch: THREE.MeshBasicMaterial;
  line: THREE.MeshBasicMaterial;
  leg: THREE.MeshBasicMaterial;
  body: THREE.MeshBasicMaterial;
  head: THREE.MeshBasicMaterial;
  ear: THREE.MeshBasicMaterial;
  inner: THREE.MeshBasicMaterial;
  tail: THREE.MeshBasicMaterial;
  eye: THREE.MeshBasicMaterial;
  eye2: THREE.MeshBasicMaterial;
  pupil: THREE.MeshBasicMaterial;
  lid: THREE.MeshBasicMaterial;
  shut: THREE.MeshBasicMaterial;
  stripe: THREE.MeshBasicMaterial;
  whisker: THREE.MeshBasicMaterial;
  whiskerOut: THREE.MeshBasicMaterial;
  mouth: THREE.MeshBasicMaterial;
  tongue: THREE.MeshBasicMaterial;
}

/** Face patches are pulled toward the camera so they never fight the head surface. */
function facePatch(colour: string, k: number): THREE.MeshBasicMaterial {
  return new THREE.MeshBasicMaterial({
    color: colour,
    side: THREE.DoubleSide,
    polygonOffset: true,
    polygonOffsetFactor: -4 * k,
    polygonOffsetUnits: -4 * k,
  });
}

export function createMaterials(bodyMap: THREE.Texture, headMap: THREE.Texture): CatMaterials {
  const basic = (colour: string, side: THREE.Side = THREE.FrontSide) => new THREE.MeshBasicMaterial({ color: colour, side });
  return {
    fur: basic('#151515'),
    patch: basic('#f8f6ef'),
    // Outline shells: only the back faces are drawn, so just the rim shows.
    line: basic('#8b8f86', THREE.BackSide),
    leg: new THREE.MeshBasicMaterial({ color: '#ffffff', vertexColors: true }),
    body: new THREE.MeshBasicMaterial({ color: '#ffffff', map: bodyMap, side: THREE.DoubleSide }),
    head: new THREE.MeshBasicMaterial({ color: '#ffffff', map: headMap }),
    ear: basic('#151515', THREE.DoubleSide),
    inner: basic('#151515', THREE.DoubleSide),
    tail: basic('#151515'),
    eye: facePatch('#e2b93b', 1),
    eye2: facePatch('#e2b93b', 1),
    pupil: facePatch('#0b0b0b', 2),
    lid: facePatch('#151515', 3),
    shut: facePatch('#e2b93b', 1),
    stripe: facePatch('#151515', 1),
    whisker: basic('#f4f4ee'),
    whiskerOut: basic('#8b8f86'),
    mouth: facePatch('#d8667c', 2),
    tongue: basic('#f08a98'),
  };
}

/** Draw order among overlapping parts (lower first). */
export const ORDER = {
  hindFootRim: 0,
  hindFoot: 1,
  tail: 1,
  legRim: 1,
  legCore: 2,
  frontFootRim: 2,
  frontFoot: 3,
  earMarking: 3,
  iris: 3,
  foreheadMark: 3,
  pupil: 4,
  mouth: 4,
  lid: 5,
} as const;
