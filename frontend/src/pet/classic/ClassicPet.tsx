import type { CSSProperties } from 'react';
import { ACCESSORIES, DESK_PROPS, KEYBOARD_SKINS, OUTFITS, colours, litKeys, themeColours, type ItemColours } from './catalogue';
import './classicPet.css';

export interface ClassicPetProps {
  outfitId?: string;
  accessoryId?: string;
  keyboardSkinId?: string;
  deskPropId?: string;
  /** A pack's outfit: these colours instead of `outfitId`'s, and its hair colour when it has one. */
  outfitColours?: ItemColours & { hair?: string };
  /** A pack's keyboard: these colours instead of `keyboardSkinId`'s. */
  keyboardColours?: ItemColours;
  theme?: 'sunny' | 'starry' | string;
  /** "happy", "petted", "hyper", "sleepy", "focused", or another mood word (drawn as the default face). */
  mood?: string;
  leftTap?: boolean;
  rightTap?: boolean;
  mouseTap?: boolean;
  /** Width in px; the drawing is 0.92 × size tall. */
  size?: number;
}

const SKIN = '#FFEADF';
const WHITE = '#FFFFFF';

/** A four-pointed sparkle of radius r centred on (cx, cy). */
function sparkle(cx: number, cy: number, r: number): string {
  return `M ${cx} ${cy - r} Q ${cx} ${cy} ${cx + r} ${cy} Q ${cx} ${cy} ${cx} ${cy + r} Q ${cx} ${cy} ${cx - r} ${cy} Q ${cx} ${cy} ${cx} ${cy - r} Z`;
}

function moved(dx: number, dy: number, ms: number, extra = ''): CSSProperties {
  return { transform: `translate(${dx}px, ${dy}px)${extra}`, transition: `transform ${ms}ms ease-out` };
}

function Eyes({ mood, ink }: { mood: string; ink: string }) {
  return (
    <g className="classic-eyes" data-eyes={mood === 'sleepy' ? 'closed' : mood === 'petted' ? 'happy' : 'open'}>
      {[107, 153].map((x) => {
        if (mood === 'sleepy') {
          return <path key={x} d={`M ${x - 10} ${103} Q ${x} ${111} ${x + 10} ${103}`} fill="none" stroke={ink} strokeWidth={3} strokeLinecap="round" />;
        }
        if (mood === 'petted') {
          return <path key={x} d={`M ${x - 10} ${108} Q ${x} ${96} ${x + 10} ${108}`} fill="none" stroke={ink} strokeWidth={3} strokeLinecap="round" />;
        }
        return (
          <g key={x}>
            <ellipse cx={x} cy={104} rx={10.5} ry={12} fill="#2E3558" />
            <ellipse cx={x} cy={107} rx={7.5} ry={7} fill="#5269A8" />
            <circle cx={x - 3.6} cy={99.5} r={3.8} fill={WHITE} />
            <circle cx={x + 3.8} cy={110} r={1.9} fill={WHITE} />
            {mood === 'hyper' && <path d={sparkle(x + 4, 104, 3.4)} fill="#FFE07D" />}
          </g>
        );
      })}
    </g>
  );
}

function Mouth({ mood, ink }: { mood: string; ink: string }) {
  if (mood === 'sleepy') return <circle className="classic-mouth" cx={130} cy={120} r={3.2} fill="#FF8FA8" stroke={ink} strokeWidth={1.5} />;
  if (mood === 'focused') {
    return <path className="classic-mouth" d="M 123 120 Q 130 122.5 137 120" fill="none" stroke={ink} strokeWidth={2.5} strokeLinecap="round" />;
  }
  return <path className="classic-mouth" d="M 122 117.5 Q 130 130 138 117.5 Z" fill="#FF869E" stroke={ink} strokeWidth={2} strokeLinejoin="round" />;
}

function Accessory({ id, ink }: { id: string | undefined; ink: string }) {
  const c = colours(ACCESSORIES, id);
  switch (id) {
    case 'waterdrop_clip':
      return (
        <g className="classic-accessory" transform="translate(150 64) rotate(16)">
          <path d="M 0 -10 C 5 -3 7.5 1 7.5 4.5 A 7.5 7.5 0 0 1 -7.5 4.5 C -7.5 1 -5 -3 0 -10 Z" fill={c.primary} stroke={ink} strokeWidth={2} />
          <ellipse cx={-2.4} cy={3} rx={1.6} ry={2.6} fill={WHITE} />
        </g>
      );
    case 'sakura_bow':
      return (
        <g className="classic-accessory" transform="translate(148 66) rotate(12)">
          <path d="M 0 0 L -13 -8 Q -17 0 -13 8 Z" fill={c.primary} stroke={ink} strokeWidth={1.8} strokeLinejoin="round" />
          <path d="M 0 0 L 13 -8 Q 17 0 13 8 Z" fill={c.primary} stroke={ink} strokeWidth={1.8} strokeLinejoin="round" />
          <circle r={3.8} fill={c.secondary} stroke={ink} strokeWidth={1.6} />
        </g>
      );
    case 'lightning_clip':
      return (
        <g className="classic-accessory" transform="translate(152 62) rotate(12)">
          <path d="M 2 -11 L -6 2 L 0 2 L -3 12 L 7 -2 L 1 -2 L 4 -11 Z" fill={c.primary} stroke={ink} strokeWidth={1.8} strokeLinejoin="round" />
        </g>
      );
    case 'halo_star':
      return (
        <g className="classic-accessory" transform="translate(114 16)">
          <path d="M 0 15 L 0 3 L 8 9 L 16 0 L 24 9 L 32 3 L 32 15 Z" fill={c.primary} stroke={ink} strokeWidth={2} strokeLinejoin="round" />
          <circle cx={16} cy={10} r={3} fill="#FF7A9C" stroke={ink} strokeWidth={1.2} />
        </g>
      );
    default:
      return null;
  }
}

function DeskProp({ id, ink, starry }: { id: string | undefined; ink: string; starry: boolean }) {
  const c = colours(DESK_PROPS, id);
  switch (id) {
    case 'latte_succulent':
      return (
        <g className="classic-prop" data-prop={id}>
          <path d="M 35 154 q -3.5 -4 0 -8 q 3.5 -4 0 -8" fill="none" stroke={starry ? '#70C8FF' : WHITE} strokeWidth={2.2} strokeLinecap="round" />
          <path d="M 48 165 q 6 0 6 5 q 0 5 -7 5" fill="none" stroke={ink} strokeWidth={2} />
          <path d="M 26 160 h 22 l -2.5 21 q -0.6 3 -3.6 3 h -9.8 q -3 0 -3.6 -3 z" fill={c.accent} stroke={ink} strokeWidth={2} strokeLinejoin="round" />
          <ellipse cx={37} cy={160} rx={11} ry={3} fill={c.primary} stroke={ink} strokeWidth={1.5} />
          <ellipse cx={37} cy={160} rx={3.5} ry={1.2} fill={c.secondary} />
        </g>
      );
    case 'strawberry_cake':
      return (
        <g className="classic-prop" data-prop={id}>
          <path d="M 24 183 L 50 183 L 50 167 L 24 171 Z" fill={c.secondary} stroke={ink} strokeWidth={2} strokeLinejoin="round" />
          <path d="M 24 176 L 50 173.5" stroke={c.primary} strokeWidth={3} strokeLinecap="round" />
          <path d="M 40 157 q 6.5 2 4.5 8.5 q -4.5 4 -9 0 q -2 -6.5 4.5 -8.5 z" fill={c.accent} stroke={ink} strokeWidth={1.5} />
        </g>
      );
    case 'lucky_piggy':
      return (
        <g className="classic-prop" data-prop={id}>
          <path d="M 29 164 L 31 157 L 36 163 Z" fill={c.primary} stroke={ink} strokeWidth={1.5} strokeLinejoin="round" />
          <ellipse cx={37} cy={172} rx={13} ry={10} fill={c.primary} stroke={ink} strokeWidth={2} />
          <ellipse cx={49.5} cy={173} rx={3} ry={3.6} fill={c.accent} stroke={ink} strokeWidth={1.2} />
          <rect x={32.5} y={162.6} width={9} height={2.6} rx={1.3} fill="#FFD166" stroke={ink} strokeWidth={1} />
          <circle cx={44} cy={169} r={1.2} fill={ink} />
        </g>
      );
    default:
      return null;
  }
}

/** The classic pet: a small character in an animal-eared hoodie at a desk, drawn as one SVG. */
export function ClassicPet({
  outfitId,
  accessoryId,
  keyboardSkinId,
  deskPropId,
  outfitColours,
  keyboardColours,
  theme = 'sunny',
  mood = 'happy',
  leftTap = false,
  rightTap = false,
  mouseTap = false,
  size = 240,
}: ClassicPetProps) {
  const starry = theme === 'starry';
  const { ink, deskTop, deskEdge } = themeColours(theme);
  const outfit = outfitColours ?? colours(OUTFITS, outfitId);
  const skin = keyboardColours ?? colours(KEYBOARD_SKINS, keyboardSkinId);
  const hair = outfitColours?.hair;
  const lit = litKeys(leftTap, rightTap);
  const lively = mood === 'hyper' || mood === 'petted';
  const showSparkles = lively || starry;
  const rightOnMouse = mouseTap && !rightTap;

  return (
    <svg
      className="classic-pet"
      data-mood={mood}
      data-theme={starry ? 'starry' : 'sunny'}
      viewBox="0 0 260 240"
      width={size}
      height={0.92 * size}
      style={{ overflow: 'visible', filter: 'drop-shadow(0 10px 18px rgba(90,56,48,0.22))' }}
      role="img"
    >
      <circle cx={130} cy={110} r={86} fill={starry ? 'rgba(112,198,255,0.12)' : 'rgba(255,182,198,0.22)'} />

      {showSparkles && (
        <g className="classic-sparkles">
          <path className="classic-twinkle" d={sparkle(39, 65, 9)} fill={mood === 'petted' ? '#FF7A9C' : '#FFD166'} />
          <path className="classic-twinkle classic-twinkle-late" d={sparkle(222, 52, 7)} fill="#70C8FF" />
        </g>
      )}

      <g className="classic-breathe">
        {/* Hoodie body with pocket and drawstrings. */}
        <path d="M 68 178 C 68 142 84 118 130 118 C 176 118 192 142 192 178 Z" fill={outfit.primary} stroke={ink} strokeWidth={3.5} strokeLinejoin="round" />
        <path d="M 102 150 h 56 q 4 0 4 4 v 18 h -64 v -18 q 0 -4 4 -4 z" fill={outfit.secondary} fillOpacity={0.45} />
        <path d="M 119 124 L 116 146 M 141 124 L 144 146" stroke="#FFFDFB" strokeWidth={3} strokeLinecap="round" />
        <circle cx={116} cy={148} r={3.4} fill={outfit.secondary} stroke={ink} strokeWidth={1.4} />
        <circle cx={144} cy={148} r={3.4} fill={outfit.secondary} stroke={ink} strokeWidth={1.4} />

        {/* Hood ears, turning while their side strikes. */}
        <g className="classic-ear-left" style={{ transformOrigin: '72px 52px', transform: `rotate(${leftTap || mouseTap ? -8 : 0}deg)`, transition: 'transform 110ms ease-out' }}>
          <path d="M 58 82 L 63 27 Q 65 21 71 25 L 104 58 Z" fill={outfit.primary} stroke={ink} strokeWidth={3.5} strokeLinejoin="round" />
          <path d="M 67 72 L 69 37 L 92 60 Z" fill={outfit.secondary} fillOpacity={0.65} />
        </g>
        <g className="classic-ear-right" style={{ transformOrigin: '188px 52px', transform: `rotate(${rightTap || mouseTap ? 8 : 0}deg)`, transition: 'transform 110ms ease-out' }}>
          <path d="M 202 82 L 197 27 Q 195 21 189 25 L 156 58 Z" fill={outfit.primary} stroke={ink} strokeWidth={3.5} strokeLinejoin="round" />
          <path d="M 193 72 L 191 37 L 168 60 Z" fill={outfit.secondary} fillOpacity={0.65} />
        </g>

        {/* Hood, hair and face. */}
        <ellipse cx={130} cy={100} rx={63} ry={55} fill={outfit.primary} stroke={ink} strokeWidth={3.5} />
        <ellipse cx={130} cy={100} rx={51} ry={45} fill={hair ?? '#9E6E5E'} />
        <ellipse cx={130} cy={104} rx={45} ry={37} fill={SKIN} stroke={ink} strokeWidth={2} />
        <ellipse cx={97} cy={115} rx={9} ry={5.5} fill="#FF8FA8" opacity={lively ? 0.7 : 0.45} />
        <ellipse cx={163} cy={115} rx={9} ry={5.5} fill="#FF8FA8" opacity={lively ? 0.7 : 0.45} />
        <Eyes mood={mood} ink={ink} />
        <Mouth mood={mood} ink={ink} />

        {/* Fringe with two light strokes. */}
        <path
          d="M 86 94 Q 92 66 130 63 Q 168 66 174 94 Q 162 80 150 85 Q 140 74 129 85 Q 117 76 107 87 Q 96 82 86 94 Z"
          fill={hair ?? '#B37E6B'}
          stroke={ink}
          strokeWidth={2}
          strokeLinejoin="round"
        />
        <path d="M 107 75 Q 113 70.5 120 72 M 140 72 Q 147 70.5 153 75" fill="none" stroke="#E5B9A6" strokeWidth={2} strokeLinecap="round" />
        <Accessory id={accessoryId} ink={ink} />
      </g>

      {/* Desk. */}
      <rect x={16} y={176} width={228} height={48} rx={16} fill={deskTop} stroke={ink} strokeWidth={3} />
      <rect x={18} y={210} width={224} height={12} rx={6} fill={deskEdge} />

      <DeskProp id={deskPropId} ink={ink} starry={starry} />

      {/* Keyboard. */}
      <g className="classic-keyboard" transform="translate(60 166)">
        <rect width={136} height={42} rx={11} fill={skin.primary} stroke={ink} strokeWidth={3} />
        {Array.from({ length: 8 }, (_, i) => (
          <rect key={`a${i}`} data-lit={lit.row1.has(i) || undefined} x={9 + 15 * i} y={13} width={12} height={9} rx={2.5}
            fill={lit.row1.has(i) ? skin.accent : skin.secondary} stroke={ink} strokeWidth={1.2} />
        ))}
        {Array.from({ length: 8 }, (_, i) => (
          <rect key={`b${i}`} data-lit={lit.row2.has(i) || undefined} x={12 + 14.5 * i} y={25} width={11.5} height={9} rx={2.5}
            fill={lit.row2.has(i) ? skin.accent : skin.secondary} stroke={ink} strokeWidth={1.2} />
        ))}
        <rect data-lit={lit.space || undefined} x={36} y={36} width={64} height={7.5} rx={3}
          fill={lit.space ? skin.accent : skin.secondary} stroke={ink} strokeWidth={1.2} />
      </g>

      {/* Mouse. */}
      <g transform="translate(206 174)">
        <g className="classic-mouse" style={{ transformBox: 'fill-box', transformOrigin: 'center', ...moved(0, mouseTap ? 2 : 0, 80, mouseTap ? ' scale(0.96)' : '') }}>
          <rect width={26} height={32} rx={13} fill={mouseTap ? '#FF9BB3' : '#FFF8F2'} stroke={ink} strokeWidth={2.5} />
          <path d="M 13 0 V 12" stroke={ink} strokeWidth={1.5} />
          <rect x={11} y={4} width={4} height={7} rx={2} fill={mouseTap ? '#FFD166' : '#70C8FF'} stroke={ink} strokeWidth={1} />
        </g>
      </g>

      {/* Paws in their sleeves. */}
      <g className="classic-paw-left" style={moved(0, leftTap ? 7 : 0, 75)}>
        <path d="M 80 148 Q 78 162 84 168 L 108 168 Q 112 158 106 146 Z" fill={outfit.primary} stroke={ink} strokeWidth={3} strokeLinejoin="round" />
        <ellipse cx={96} cy={170} rx={14} ry={11} fill={SKIN} stroke={ink} strokeWidth={2.5} />
      </g>
      <g className="classic-paw-right" style={moved(rightOnMouse ? 42 : 0, rightTap ? 7 : rightOnMouse ? 8 : 0, 75)}>
        <path d="M 180 148 Q 182 162 176 168 L 152 168 Q 148 158 154 146 Z" fill={outfit.primary} stroke={ink} strokeWidth={3} strokeLinejoin="round" />
        <ellipse cx={164} cy={170} rx={14} ry={11} fill={SKIN} stroke={ink} strokeWidth={2.5} />
      </g>

      {mood === 'sleepy' && (
        <g className="classic-zzz" fill={starry ? '#70C8FF' : '#FF85A2'} fontWeight={800}>
          <text x={192} y={64} fontSize={16}>Z</text>
          <text x={206} y={48} fontSize={13}>z</text>
          <text x={216} y={36} fontSize={10}>z</text>
        </g>
      )}
    </svg>
  );
}
