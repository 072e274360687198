// The rows of the special-symbol table: X(name, description text, HTML text), one
// per Symbol::Type_t value in value order. Everything else about a symbol (category,
// message id, font face, insertable flag) follows from its value range, in exp_symbol.cpp.
// HTML texts are kept as they are stored and shown, raw characters included.
#pragma once

// clang-format off
#define KIV_SYMBOL_TABLE(X) \
    X(INVALID, "Invalid", "???") /* 0 */ \
    X(GPS_STRAIGHTNESS, "Straightness", "_") /* 1 */ \
    X(GPS_FLATNESS, "Flatness", "[") /* 2 */ \
    X(GPS_CIRCULARITY, "Roundness", "{") /* 3 */ \
    X(GPS_CYLINDRICITY, "Cylindricity", "}") /* 4 */ \
    X(GPS_PROFILE_LINE, "Profile of a line", "!") /* 5 */ \
    X(GPS_PROFILE_SURFACE, "Profile of a surface", "~") /* 6 */ \
    X(GPS_ANGULARITY, "Angularity", "^") /* 7 */ \
    X(GPS_PERPENDICULARITY, "Perpendicularity", "&") /* 8 */ \
    X(GPS_PARALLELISM, "Parallelism", "*") /* 9 */ \
    X(GPS_POSITION, "Position", "#") /* 10 */ \
    X(GPS_CONCENTRICITY, "Concentricity", "$") /* 11 */ \
    X(GPS_SYMMETRY, "Symmetry", "%") /* 12 */ \
    X(GPS_CIRCULAR_RUNOUT, "Circular runout", ";") /* 13 */ \
    X(GPS_TOTAL_RUNOUT, "Total runout", "\\") /* 14 */ \
    X(GPS_MMR, "MMR", "&gt;") /* 15 */ \
    X(GPS_MMR_RPR, "MMR RPR", "&gt;\xC2\xAE") /* 16 */ \
    X(GPS_LMR, "LMR", "&lt;") /* 17 */ \
    X(GPS_LMR_RPR, "LMR RPR", "&lt;\xC2\xAE") /* 18 */ \
    X(GREEK_ALPHA_CAP, "Capital alpha", "&Alpha;") /* 19 */ \
    X(GREEK_ALPHA, "Small alpha", "&alpha;") /* 20 */ \
    X(GREEK_BETA_CAP, "Capital beta", "&Beta;") /* 21 */ \
    X(GREEK_BETA, "Small beta", "&beta;") /* 22 */ \
    X(GREEK_GAMMA_CAP, "Capital gamma", "&Gamma;") /* 23 */ \
    X(GREEK_GAMMA, "Small gamma", "&gamma;") /* 24 */ \
    X(GREEK_DELTA_CAP, "Capital delta", "&Delta;") /* 25 */ \
    X(GREEK_DELTA, "Small delta", "&delta;") /* 26 */ \
    X(GREEK_EPSILON_CAP, "Capital epsilon", "&Epsilon;") /* 27 */ \
    X(GREEK_EPSILON, "Small epsilon", "&epsilon;") /* 28 */ \
    X(GREEK_ZETA_CAP, "Capital zeta", "&Zeta;") /* 29 */ \
    X(GREEK_ZETA, "Small zeta", "&zeta;") /* 30 */ \
    X(GREEK_ETA_CAP, "Capital eta", "&Eta;") /* 31 */ \
    X(GREEK_ETA, "Small eta", "&eta;") /* 32 */ \
    X(GREEK_THETA_CAP, "Capital theta", "&Theta;") /* 33 */ \
    X(GREEK_THETA, "Small theta", "&theta;") /* 34 */ \
    X(GREEK_THETA_SYM, "Theta symbol", "&thetasym;") /* 35 */ \
    X(GREEK_IOTA_CAP, "Capital iota", "&Iota;") /* 36 */ \
    X(GREEK_IOTA, "Small iota", "&iota;") /* 37 */ \
    X(GREEK_KAPPA_CAP, "Capital kappa", "&Kappa;") /* 38 */ \
    X(GREEK_KAPPA, "Small kappa", "&kappa;") /* 39 */ \
    X(GREEK_LAMBDA_CAP, "Capital lambda", "&Lambda;") /* 40 */ \
    X(GREEK_LAMBDA, "Small lambda", "&lambda;") /* 41 */ \
    X(GREEK_MU_CAP, "Capital mu", "&Mu;") /* 42 */ \
    X(GREEK_MU, "Small mu", "&mu;") /* 43 */ \
    X(GREEK_NU_CAP, "Capital nu", "&Nu;") /* 44 */ \
    X(GREEK_NU, "Small nu", "&nu;") /* 45 */ \
    X(GREEK_XI_CAP, "Capital xi", "&Xi;") /* 46 */ \
    X(GREEK_XI, "Small xi", "&xi;") /* 47 */ \
    X(GREEK_OMICRON_CAP, "Capital omicron", "&Omicron;") /* 48 */ \
    X(GREEK_OMICRON, "Small omicron", "&omicron;") /* 49 */ \
    X(GREEK_PI_CAP, "Capital pi", "&Pi;") /* 50 */ \
    X(GREEK_PI, "Small pi", "&pi;") /* 51 */ \
    X(GREEK_RHO_CAP, "Capital rho", "&Rho;") /* 52 */ \
    X(GREEK_RHO, "Small rho", "&rho;") /* 53 */ \
    X(GREEK_SIGMA_CAP, "Capital sigma", "&Sigma;") /* 54 */ \
    X(GREEK_SIGMA, "Small sigma", "&sigma;") /* 55 */ \
    X(GREEK_SIGMA_END, "Final sigma", "&sigmaf;") /* 56 */ \
    X(GREEK_TAU_CAP, "Capital tau", "&Tau;") /* 57 */ \
    X(GREEK_TAU, "Small tau", "&tau;") /* 58 */ \
    X(GREEK_UPSILON_CAP, "Capital upsilon", "&Upsilon;") /* 59 */ \
    X(GREEK_UPSILON, "Small upsilon", "&upsilon;") /* 60 */ \
    X(GREEK_UPSILON_TICK, "Upsilon with hook symbol", "&upsih;") /* 61 */ \
    X(GREEK_PHI_CAP, "Capital phi", "&Phi;") /* 62 */ \
    X(GREEK_PHI, "Small phi", "&phi;") /* 63 */ \
    X(GREEK_CHI_CAP, "Capital chi", "&Chi;") /* 64 */ \
    X(GREEK_CHI, "Small chi", "&chi;") /* 65 */ \
    X(GREEK_PSI_CAP, "Capital psi", "&Psi;") /* 66 */ \
    X(GREEK_PSI, "Small psi", "&psi;") /* 67 */ \
    X(GREEK_OMEGA_CAP, "Capital omega", "&Omega;") /* 68 */ \
    X(GREEK_OMEGA, "Small omega", "&omega;") /* 69 */ \
    X(GREEK_OMEGA_PI, "Pi symbol", "&piv;") /* 70 */ \
    X(MATH_ALL, "For all", "&forall;") /* 71 */ \
    X(MATH_PARTIAL, "Partial differential", "&part;") /* 72 */ \
    X(MATH_EXISTS, "There exists", "&exist;") /* 73 */ \
    X(MATH_EMPTY, "Empty set", "&empty;") /* 74 */ \
    X(MATH_NABLA, "Nabla", "&nabla;") /* 75 */ \
    X(MATH_ELEMENT, "Element of", "&isin;") /* 76 */ \
    X(MATH_NO_ELEMENT, "Not an element of", "&notin;") /* 77 */ \
    X(MATH_INVERSE_ELEMENT, "Contains as member", "&ni;") /* 78 */ \
    X(MATH_PRODUCT, "Product", "&prod;") /* 79 */ \
    X(MATH_SUM, "Summation", "&sum;") /* 80 */ \
    X(MATH_ROOT, "Square root", "&radic;") /* 81 */ \
    X(MATH_PROPORTIONAL, "Proportional to", "&prop;") /* 82 */ \
    X(MATH_INFINITE, "Infinity", "&infin;") /* 83 */ \
    X(MATH_ANGLE, "Angle", "&ang;") /* 84 */ \
    X(MATH_AND, "Logical and", "&and;") /* 85 */ \
    X(MATH_OR, "Logical or", "&or;") /* 86 */ \
    X(MATH_CAP, "Intersection", "&cap;") /* 87 */ \
    X(MATH_CUP, "Union", "&cup;") /* 88 */ \
    X(MATH_INTEGRAL, "Integral", "&int;") /* 89 */ \
    X(MATH_SIMILAR, "Similar to", "&sim;") /* 90 */ \
    X(MATH_CONGRUENT, "Congruent", "&cong;") /* 91 */ \
    X(MATH_NEARLY, "Almost equal to", "&asymp;") /* 92 */ \
    X(MATH_NOT_EQUAL, "Not equal to", "&ne;") /* 93 */ \
    X(MATH_IDENTICAL, "Identical to", "&equiv;") /* 94 */ \
    X(MATH_LESS_OR_EQUAL, "Less than or equal to", "&le;") /* 95 */ \
    X(MATH_GREATER_OR_EQUAL, "Greater than or equal to", "&ge;") /* 96 */ \
    X(MATH_SUB, "Subset of", "&sub;") /* 97 */ \
    X(MATH_SUP, "Superset of", "&sup;") /* 98 */ \
    X(MATH_SUB_OR_EQUAL, "Subset of or equal to", "&sube;") /* 99 */ \
    X(MATH_SUP_OR_EQUAL, "Superset of or equal to", "&supe;") /* 100 */ \
    X(MATH_REST, "Circled plus", "&oplus;") /* 101 */ \
    X(MATH_KRONECKER, "Circled times", "&otimes;") /* 102 */ \
    X(MATH_PERPETUAL, "Perpendicular", "&perp;") /* 103 */ \
    X(MATH_MINUTES, "Minutes", "&prime;") /* 104 */ \
    X(MATH_SECONDS, "Seconds", "&Prime;") /* 105 */ \
    X(MATH_WEIERSTRASS, "Weierstrass", "&weierp;") /* 106 */ \
    X(MATH_REAL, "Real", "&real;") /* 107 */ \
    X(MATH_IMAGINARY, "Imaginary", "&image;") /* 108 */ \
    X(OTHER_EURO, "Euro sign", "&euro;") /* 109 */ \
    X(OTHER_DOLLAR, "Dollar sign", "$") /* 110 */ \
    X(OTHER_CENT, "Cent sign", "&cent;") /* 111 */ \
    X(OTHER_POUND, "Pound sign", "&pound;") /* 112 */ \
    X(OTHER_YEN, "Yen sign", "&yen;") /* 113 */ \
    X(OTHER_COPYRIGHT, "Copyright sign", "&copy;") /* 114 */ \
    X(OTHER_REGISTERED, "Registered sign", "&reg;") /* 115 */ \
    X(OTHER_PERMILLE, "Per mile sign", "&permil;") /* 116 */ \
    X(OTHER_PLUS_MINUS, "Plus-Minus sign", "&plusmn;") /* 117 */ \
    X(OTHER_DOUBLE_QUOTES_LEFT, "Left-pointing double angle quotation mark", "&laquo;") /* 118 */ \
    X(OTHER_DOUBLE_QUOTES_RIGHT, "Right-pointing double angle quotation mark", "&raquo;") /* 119 */ \
    X(OTHER_DEGREE, "Degree sign", "&deg;") /* 120 */ \
    X(OTHER_DIAMETER, "Diameter sign", "&Oslash;") /* 121 */ \
    X(OTHER_TIMES, "Multiplication sign", "&times;") /* 122 */ \
    X(OTHER_PARAGRAPH, "Pilcrow sign", "&para;") /* 123 */ \
    X(OTHER_NOT, "Not sign", "&not;") /* 124 */ \
    X(OTHER_TOP_LEFT, "Left ceiling", "&lceil;") /* 125 */ \
    X(OTHER_TOP_RIGHT, "Right ceiling", "&rceil;") /* 126 */ \
    X(OTHER_BOTTOM_LEFT, "Left floor", "&lfloor;") /* 127 */ \
    X(OTHER_BOTTOM_RIGHT, "Right floor", "&rfloor;") /* 128 */ \
    X(OTHER_SHARP_BRACKET_OPEN, "Left-Pointing angle bracket", "&lang;") /* 129 */ \
    X(OTHER_SHARP_BRACKET_CLOSE, "Right-pointing angle bracket", "&rang;") /* 130 */ \
    X(OTHER_ARROW_LEFT, "Leftwards arrow", "&larr;") /* 131 */ \
    X(OTHER_ARROW_RIGHT, "Rightwards arrow", "&rarr;") /* 132 */ \
    X(OTHER_ARROW_TOP, "Upwards arrow", "&uarr;") /* 133 */ \
    X(OTHER_ARROW_DOWN, "Downwards arrow", "&darr;") /* 134 */ \
    X(OTHER_ARROW_LEFT_RIGHT, "Left right arrow", "&harr;") /* 135 */ \
    X(OTHER_ARROW_DOWN_LEFT, "Downwards arrow with tip leftwards", "&crarr;") /* 136 */ \
    X(OTHER_DOUBLE_LEFT, "Leftwards double arrow", "&lArr;") /* 137 */ \
    X(OTHER_DOUBLE_RIGHT, "Rightwards double arrow", "&rArr;") /* 138 */ \
    X(OTHER_DOUBLE_TOP, "Upwards double arrow", "&uArr;") /* 139 */ \
    X(OTHER_DOUBLE_DOWN, "Downwards double arrow", "&dArr;") /* 140 */ \
    X(OTHER_DOUBLE_LEFT_RIGHT, "Left right double arrow", "&hArr;") /* 141 */
// clang-format on
