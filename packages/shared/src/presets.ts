import type { BackupJobType, ErpPresetId } from './backupJobs';

// ---- Job-type cards of the creation wizard, in display order ----

export interface BackupJobTypeCard {
  type: BackupJobType;
  icon: string;
  label: string;
  popular: boolean;
  /** Not offered yet: the card is shown disabled. */
  soon: boolean;
}

export const BACKUP_JOB_TYPE_CARDS: readonly BackupJobTypeCard[] = [
  { type: 'folder', icon: '📁', label: 'Klasör', popular: true, soon: false },
  { type: 'logo', icon: 'L', label: 'Logo Tiger / GO', popular: true, soon: false },
  { type: 'mikro', icon: 'M', label: 'Mikro Yazılım', popular: true, soon: false },
  { type: 'eta', icon: 'E', label: 'Eta:V8 SQL', popular: false, soon: false },
  { type: 'netsis', icon: 'N', label: 'Netsis 3', popular: false, soon: false },
  { type: 'database', icon: '🗄', label: 'Veritabanı', popular: false, soon: false },
  { type: 'imap', icon: '✉', label: 'Mail (IMAP)', popular: false, soon: false },
  { type: 'pst', icon: '📧', label: 'PST Arşiv', popular: false, soon: false },
  { type: 'system', icon: '⚙', label: 'Sistem Klasörleri', popular: false, soon: false },
  { type: 'vm', icon: '🖥', label: 'VM (Hyper-V/VMware)', popular: false, soon: true },
  { type: 'disk_image', icon: '💽', label: 'Disk Image', popular: false, soon: true },
];

// ---- What the wizard fills in for each type ----

const TYPE_DESCRIPTIONS: Readonly<Record<BackupJobType, string>> = {
  folder: 'Belge, fotoğraf, proje klasörü',
  logo: 'Logo Tiger3, Tiger Plus, GO Plus, GO Wings',
  mikro: 'Mikro Run, Fly, Jump (MSSQL)',
  eta: 'Eta Genel Muhasebe, Bordro',
  netsis: 'Netsis 3 Standart, Enterprise',
  database: 'PostgreSQL, MySQL, MSSQL, SQLite',
  imap: 'Gmail, Yandex, kurumsal mail',
  pst: 'Outlook .pst dosyaları',
  system: 'Documents, Desktop, AppData',
  vm: 'Hyper-V / VMware export (yakında)',
  disk_image: 'Sektör bazında disk image (yakında)',
};

// The types that are not offered yet have no default name and no schedule.
const TYPE_DEFAULT_NAMES: Readonly<Partial<Record<BackupJobType, string>>> = {
  folder: 'Klasör Yedek',
  logo: 'Logo Yedek',
  mikro: 'Mikro Yedek',
  eta: 'Eta:V8 Yedek',
  netsis: 'Netsis Yedek',
  database: 'Veritabanı Yedek',
  imap: 'Mail Yedek',
  pst: 'PST Arşiv',
  system: 'Sistem Klasörleri',
};

const TYPE_RECOMMENDED_CRONS: Readonly<Partial<Record<BackupJobType, string>>> = {
  folder: '0 0 19 * * *',
  logo: '0 0 22 * * *',
  mikro: '0 0 22 * * *',
  eta: '0 30 21 * * *',
  netsis: '0 0 22 * * *',
  database: '0 0 2 * * *',
  imap: '0 0 */6 * * *',
  pst: '0 0 8 * * 1',
  system: '0 0 19 * * *',
};

/** The line under a type card. */
export function descForType(type: BackupJobType): string {
  return TYPE_DESCRIPTIONS[type];
}

/** The name a new job of this type starts with; none for the types not offered yet. */
export function nameForType(type: BackupJobType): string | undefined {
  return TYPE_DEFAULT_NAMES[type];
}

/** The six-field pattern a new job of this type starts with; none for the types not offered yet. */
export function recommendedCron(type: BackupJobType): string | undefined {
  return TYPE_RECOMMENDED_CRONS[type];
}

// ---- Suggestions by line of business ----

export interface IndustryHint {
  id: string;
  icon: string;
  /** Catalogue keys of the suggestion's label and text. */
  labelKey: string;
  bodyKey: string;
  /** The job type the suggestion chooses. */
  pickType: BackupJobType;
  /** The job name it gives while the name is still empty. */
  presetName: string;
}

function hint(id: string, icon: string, pickType: BackupJobType, presetName: string): IndustryHint {
  const key = `desktop.jobs.wizard.industryHints.${id}`;
  return { id, icon, labelKey: `${key}.label`, bodyKey: `${key}.body`, pickType, presetName };
}

export const INDUSTRY_HINTS: readonly IndustryHint[] = [
  hint('wp_woo', '🛒', 'folder', 'WordPress / WooCommerce Yedek'),
  hint('eticaret_panel', '🏪', 'folder', 'E-Ticaret Panel Dışa Aktarımı'),
  hint('belgelerim', '📁', 'folder', 'Belgelerim Yedek'),
  hint('outlook_pst', '📧', 'pst', 'Outlook PST Arşivi'),
  hint('hukuk_uyap', '⚖️', 'folder', 'UYAP + Sözleşme Klasörü'),
  hint('hukuk_tebligat', '📨', 'folder', 'e-Tebligat Arşivi'),
  hint('dis_hekimi', '🦷', 'database', 'Diş Klinik Yazılım Yedeği'),
  hint('dicom', '🩻', 'folder', 'DICOM Görüntü Klasörü'),
];

// ---- Accounting-software presets ----

/**
 * Root of the documentation site that the presets' help links point into when the
 * program is built without its own address (see `erpPresetsFor`).
 */
export const DOCS_SITE_BASE = 'https://docs.velmora.com';

export type ErpVendor = 'logo' | 'mikro' | 'eta' | 'netsis';

export interface ErpPresetDatabase {
  engine: 'mssql';
  defaultPort: number;
  instanceHint: string;
  dumpStrategy: 'native_backup';
  notes: string;
}

export interface ErpPresetSchedule {
  cron: string;
  label: string;
  rationale: string;
}

export interface ErpPreset {
  id: ErpPresetId;
  vendor: ErpVendor;
  productName: string;
  defaultInstallPath: string;
  altInstallPaths: readonly string[];
  database: ErpPresetDatabase;
  recommendedSchedule: ErpPresetSchedule;
  excludePatterns: readonly string[];
  helpUrl: string;
  shortDescription: string;
}

function mssql(instanceHint: string, notes: string): ErpPresetDatabase {
  return { engine: 'mssql', defaultPort: 1433, instanceHint, dumpStrategy: 'native_backup', notes };
}

/** The presets with their help links below the given documentation site (a trailing "/" is dropped). */
export function erpPresetsFor(docsSiteBase: string): Readonly<Record<ErpPresetId, ErpPreset>> {
  const base = docsSiteBase.replace(/\/+$/, '');
  return {
    logo_tiger: {
      id: 'logo_tiger',
      vendor: 'logo',
      productName: 'Logo Tiger 3 / Tiger Plus',
      defaultInstallPath: 'C:\\Logo\\Tiger3',
      altInstallPaths: ['C:\\Logo\\TigerPlus', 'D:\\Logo\\Tiger3', 'C:\\Tiger'],
      database: mssql(
        'localhost\\SQLEXPRESS veya localhost\\TIGERSQL',
        'Logo Tiger MSSQL veritabanlarını ENT_LOGO veya GO_LOGO adıyla oluşturur. Dump alırken Application-aware quiesce: VSS snapshot tetiklenir.',
      ),
      recommendedSchedule: {
        cron: '0 0 22 * * 1-5',
        label: 'Hafta içi her gün 22:00',
        rationale: 'Ofis kapandıktan sonra, beyanname dönemi öncesi yedek hazır olur. Hafta sonu manuel kontrol önerilir.',
      },
      excludePatterns: ['*.log', 'temp/', '*.tmp', 'logo_temp/', 'cache/'],
      helpUrl: `${base}/tr/yedek-tur/logo-tiger`,
      shortDescription:
        'Logo Tiger 3 ve Tiger Plus için hazır yedek görev. Veritabanı dosyalarını ve uygulama klasörünü tutarlı şekilde yedekler.',
    },
    logo_go: {
      id: 'logo_go',
      vendor: 'logo',
      productName: 'Logo GO Plus / GO Wings',
      defaultInstallPath: 'C:\\Logo\\GOPlus',
      altInstallPaths: ['C:\\Logo\\GO3', 'C:\\Logo\\GOWings', 'D:\\GO'],
      database: mssql(
        'localhost\\SQLEXPRESS',
        'Logo GO MSSQL Express ile gelir. Veritabanı adı genellikle GO_<Firma>. Backup için sysadmin yetkili kullanıcı gerekli.',
      ),
      recommendedSchedule: {
        cron: '0 0 22 * * *',
        label: 'Her gün 22:00',
        rationale: 'KOBİ kullanımı yoğunluğa göre günlük yedek yeterli.',
      },
      excludePatterns: ['*.log', 'temp/', '*.tmp'],
      helpUrl: `${base}/tr/yedek-tur/logo-go`,
      shortDescription: 'Logo GO Plus / GO Wings için hazır yedek görev. KOBİ ve mali müşavir için tutarlı veritabanı yedeği.',
    },
    mikro_run: {
      id: 'mikro_run',
      vendor: 'mikro',
      productName: 'Mikro Run / Fly / Jump',
      defaultInstallPath: 'C:\\Mikro',
      altInstallPaths: ['C:\\Program Files\\Mikro', 'D:\\Mikro'],
      database: mssql(
        'localhost\\MIKROSQL veya localhost\\SQLEXPRESS',
        'Mikro yazılımları MSSQL kullanır, DB adı MikroDB_<TaxId>. Yedek alırken muhasebe servisleri durdurulmalı veya VSS quiesce.',
      ),
      recommendedSchedule: {
        cron: '0 0 23 * * *',
        label: 'Her gün 23:00',
        rationale: 'Logo ile çakışmayacak şekilde ayrı saat (sıralı yedek).',
      },
      excludePatterns: ['*.log', 'Temp/', 'Cache/', '*.bak'],
      helpUrl: `${base}/tr/yedek-tur/mikro`,
      shortDescription:
        'Mikro Run, Fly, Jump muhasebe yazılımları için hazır yedek görev. Cari, stok, fatura veritabanlarını birlikte yedekler.',
    },
    mikro_fly: {
      id: 'mikro_fly',
      vendor: 'mikro',
      productName: 'Mikro Fly Web',
      defaultInstallPath: 'C:\\Mikro\\Fly',
      altInstallPaths: ['C:\\inetpub\\Mikro\\Fly'],
      database: mssql('localhost\\MIKROSQL', 'Mikro Fly Web IIS üzerinde çalışır. Web config + DB birlikte yedeklenir.'),
      recommendedSchedule: {
        cron: '0 0 23 * * *',
        label: 'Her gün 23:00',
        rationale: 'Web kullanım gece düşük; tutarlı yedek için gece tercih edilir.',
      },
      excludePatterns: ['*.log', 'logs/', 'Temp/', 'Cache/'],
      helpUrl: `${base}/tr/yedek-tur/mikro-fly`,
      shortDescription: 'Mikro Fly web ERP için hazır yedek görev.',
    },
    eta_v8: {
      id: 'eta_v8',
      vendor: 'eta',
      productName: 'Eta:V8 SQL',
      defaultInstallPath: 'C:\\ETA-SQL',
      altInstallPaths: ['C:\\ETA-V8', 'D:\\ETA', 'C:\\Program Files\\ETA'],
      database: mssql(
        'localhost\\SQLEXPRESS veya localhost\\ETASQL',
        'Eta:V8 SQL MSSQL kullanır. Veritabanı adı ETA<Yıl><Firma>. Eta servisleri kapatılarak yedek alınmalı veya MSSQL backup komutu.',
      ),
      recommendedSchedule: {
        cron: '0 30 21 * * *',
        label: 'Her gün 21:30',
        rationale:
          "Eta yedek süresi diğer ERP'lere göre kısa (~10 dk). 21:30 başlatma Logo ve Mikro'dan önce tamamlanmasını sağlar.",
      },
      excludePatterns: ['*.log', '_temp/', '*.bak'],
      helpUrl: `${base}/tr/yedek-tur/eta-v8`,
      shortDescription:
        'Eta:V8 SQL muhasebe yazılımı için hazır yedek görev. Genel Muhasebe + Bordro + İK modüllerini birlikte yedekler.',
    },
    netsis_3: {
      id: 'netsis_3',
      vendor: 'netsis',
      productName: 'Netsis 3 Standart / Enterprise',
      defaultInstallPath: 'C:\\Netsis',
      altInstallPaths: ['C:\\Logo\\Netsis', 'D:\\Netsis'],
      database: mssql(
        'localhost\\NETSIS veya localhost\\SQLEXPRESS',
        'Netsis 3 (Logo bünyesinde) MSSQL kullanır. Veritabanı adı NETSIS_<Firma>. Üretim modülü kullanılıyorsa muhasebe modülünden ayrı yedek önerilir.',
      ),
      recommendedSchedule: {
        cron: '0 0 20 * * *',
        label: 'Her gün 20:00',
        rationale: "Üretim ofislerinde mesai 18:00'da biter; 2 saat sonra güvenli.",
      },
      excludePatterns: ['*.log', 'Temp/', 'Cache/', '*.bak'],
      helpUrl: `${base}/tr/yedek-tur/netsis`,
      shortDescription:
        'Netsis 3 (Standart ve Enterprise) için hazır yedek görev. Üretim, Stok, Muhasebe modüllerini birlikte yedekler.',
    },
  };
}

export const ERP_PRESETS: Readonly<Record<ErpPresetId, ErpPreset>> = erpPresetsFor(DOCS_SITE_BASE);
